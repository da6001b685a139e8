#pragma once
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class AppScope;
class ClmButton;
class CommentRow;
class FormField;
class LocaleState;
class PlainLabel;
class PlayerState;
class ProgressRing;
class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The threaded comments of one catalogue track, with writing, answering and
// liking for a signed-in user. Completes when the sheet closes.
QCoro::Task<> showCommentsSheet(QWidget *context, QString title, qint64 trackId);

// The content of the comments sheet: the title, the Hot / New choice, the
// pinned hot comments and the thread, the position chip while the track
// plays, and the input row. Everything shown is the latest load's; sending
// and liking reload the whole list.
class CommentsSheet : public QWidget {
    Q_OBJECT
public:
    // Reads the API client, the cloud player and the UI language from `scope`.
    CommentsSheet(qint64 trackId, QString title, AppScope *scope, QWidget *parent = nullptr);
    ~CommentsSheet() override;

    qint64 trackId() const { return m_trackId; }
    QString sort() const { return m_sort; }
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    std::optional<QString> error() const { return m_error; }
    std::optional<qint64> replyToId() const { return m_replyToId; }
    QString replyToName() const { return m_replyToName; }
    bool attachTime() const { return m_attachTime; }
    const JsonList &comments() const { return m_comments; }
    const JsonList &hotComments() const { return m_hotComments; }

    PlainLabel *titleLabel() const { return m_title; }
    QPushButton *hotChip() const { return m_hotChip; }
    QPushButton *newChip() const { return m_newChip; }
    QPushButton *timeChip() const { return m_timeChip; }
    QLineEdit *input() const;
    ClmButton *sendButton() const { return m_send; }
    // The pinned rows, then the thread's rows, as shown now.
    QList<CommentRow *> pinnedRows() const;
    QList<CommentRow *> threadRows() const;
    // The line the body shows instead of rows: "comment.fail" after a failed
    // load, "comment.empty" under the pinned rows when the thread is empty;
    // empty otherwise.
    QString statusText() const;

    // Sets the order and reloads (also when it is the current one).
    void chooseSort(const QString &sort);

    QCoro::Task<> _load();
    QCoro::Task<> _send();
    QCoro::Task<> _like(qint64 id);

    // Whether the sheet that holds this view has closed.
    bool closed() const;

private:
    void relabel();
    void applyColors();
    void refreshTimeChip();
    void showLists();
    void setReplyTarget(std::optional<qint64> id, const QString &name);
    void snack(const QString &text);
    void snackNeedSignIn();
    bool isCurrentTrack() const;
    QString t(const char *key) const;

    qint64 m_trackId;
    QString m_titleText;
    ApiClient *m_api;
    PlayerState *m_player;
    LocaleState *m_locale;

    QString m_sort = QStringLiteral("hot");
    JsonList m_comments;
    JsonList m_hotComments;
    std::optional<qint64> m_replyToId;
    QString m_replyToName;
    bool m_loading = true;
    bool m_sending = false;
    std::optional<QString> m_error;
    bool m_attachTime = true;
    int m_loadGeneration = 0;

    PlainLabel *m_title;
    QPushButton *m_hotChip;
    QPushButton *m_newChip;
    ProgressRing *m_progress;
    PlainLabel *m_fail;
    QScrollArea *m_scroll;
    QVBoxLayout *m_pinnedBox;
    QFrame *m_divider;
    QVBoxLayout *m_threadBox;
    PlainLabel *m_empty;
    QPushButton *m_timeChip;
    FormField *m_field;
    ClmButton *m_send;
    QList<CommentRow *> m_pinned;
    QList<CommentRow *> m_thread;
    int m_pinnedShown = 0;
    int m_threadShown = 0;
};
