#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class ClmButton;
class FormField;
class LocaleState;
class PlayerState;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TweenAnimation;

// The chat with the backend's music assistant. The conversation lives only
// as long as the page; every question goes out with all the turns before it,
// and a reply that picked music offers to play it.
class NeloScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollMs = 240;

    explicit NeloScreen(QWidget *parent = nullptr);
    ~NeloScreen() override;

    // The line under the title: ready with the engine's model (else its name,
    // else "Nelo") when the engine says it is configured, else offline.
    static QString statusText(const std::optional<JsonMap> &engine, const AppStrings &strings);
    // The body of a chat request for the conversation as it stands.
    static JsonMap requestBody(const QList<JsonMap> &conversation, std::optional<qint64> nowTrackId, const QString &locale);

    // Sends the text in the field; nothing while it is blank or a reply is
    // awaited.
    void send();

    // What the page shows, for tests and scenes.
    const QList<JsonMap> &conversation() const { return m_conversation; }
    const std::optional<JsonMap> &engine() const { return m_engine; }
    bool busy() const { return m_busy; }
    QString statusLine() const;
    FormField *input() const { return m_input; }
    ClmButton *sendButton() const { return m_send; }
    QScrollArea *messageList() const { return m_scroll; }
    // The play buttons of the bubbles, oldest first.
    QList<ClmButton *> playButtons() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> _status(QPointer<NeloScreen> self);
    static QCoro::Task<> _send(QPointer<NeloScreen> self, JsonMap body);
    AppStrings strings() const;
    void append(JsonMap record);
    void addBubble(const JsonMap &record);
    void scrollToEndSoon();
    void redraw();
    void restyle();

    QPointer<ApiClient> m_api;
    QPointer<PlayerState> m_player;
    QPointer<LocaleState> m_locale;
    QList<JsonMap> m_conversation;
    std::optional<JsonMap> m_engine;
    bool m_busy = false;
    bool m_refocus = false;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_lede = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_messages = nullptr;
    QVBoxLayout *m_messagesLayout = nullptr;
    QList<QWidget *> m_bubbles; // the turns' bubbles, oldest first
    FormField *m_input = nullptr;
    ClmButton *m_send = nullptr;
    TweenAnimation *m_scrollAnimation = nullptr;
};
