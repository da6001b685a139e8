#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/json.h"

#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class QHBoxLayout;
class QLabel;
class QScrollArea;

// The strip of stories at the top of Home: one ring per story of the feed,
// a click opens the story. It takes no space while signed out or when the
// feed is empty.
class StoriesRail : public QWidget {
    Q_OBJECT
public:
    explicit StoriesRail(QWidget *parent = nullptr);

    // The stories shown now, in feed order.
    const QList<JsonMap> &stories() const { return m_stories; }
    bool loading() const { return m_loading; }
    // The ring of story `index` (null past the end).
    QWidget *ring(int index) const;
    // Opens the story dialog of `story`.
    void openStory(const JsonMap &story);

    // The story's user name as shown under its ring and in the dialog.
    static QString handleOf(const JsonMap &story);
    // The dialog's track line; none without a title.
    static std::optional<QString> trackLineOf(const JsonMap &story);

private:
    // Runs on insertion and whenever the account state notifies.
    void decide();
    static QCoro::Task<> load(QPointer<StoriesRail> self);
    void setStories(QList<JsonMap> stories);
    void rebuild();
    void restyle();

    ApiClient *m_api = nullptr;
    QList<JsonMap> m_stories;
    bool m_loading = false;
    // The token the running load was sent with, and whether the account
    // changed since, which calls for one more load when it ends.
    std::optional<QString> m_loadingToken;
    bool m_reload = false;

    QLabel *m_heading;
    QScrollArea *m_scroll;
    QWidget *m_strip;
    QHBoxLayout *m_row;
    QList<QWidget *> m_rings;
};
