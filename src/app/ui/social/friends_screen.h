#pragma once
#include "platform/json.h"

#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AuthState;
class ClmButton;
class FormField;
class LocaleState;
class PlainLabel;
class QLabel;
class QVBoxLayout;
class SocialRail;

// The Friends page: send a friend request by user name, answer incoming
// requests, see outgoing ones and the friends, reach the direct-share page;
// it ends with the full friends' activity rail.
class FriendsScreen : public QWidget {
    Q_OBJECT
public:
    explicit FriendsScreen(QWidget *parent = nullptr);
    ~FriendsScreen() override;

    // What the page holds now (for its tests).
    const std::optional<QString> &message() const { return m_message; }
    bool busy() const { return m_busy; }
    const QList<JsonMap> &pending() const { return m_pending; }
    const QList<JsonMap> &friends() const { return m_friends; }

    // Sends a friend request to the user named `text` (trimmed, lower-cased).
    void request(const QString &text);
    // Accepts or declines the request of `username`.
    void respond(const QString &username, bool accept);

private:
    static QCoro::Task<> loadPeople(QPointer<FriendsScreen> self);
    static QCoro::Task<> sendRequest(QPointer<FriendsScreen> self, QString name);
    static QCoro::Task<> sendAnswer(QPointer<FriendsScreen> self, QString username, bool accept);

    bool signedIn() const;
    QString t(const char *key) const;
    void redraw();
    void rebuildPending();
    void rebuildFriends();
    void restyle();

    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;
    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    ClmButton *m_share = nullptr;
    PlainLabel *m_lede = nullptr;
    QWidget *m_signedInPart = nullptr;
    FormField *m_field = nullptr;
    ClmButton *m_send = nullptr;
    PlainLabel *m_messageLabel = nullptr;
    QWidget *m_pendingBox = nullptr;
    QWidget *m_friendsBox = nullptr;
    SocialRail *m_rail = nullptr;

    QList<JsonMap> m_pending;
    QList<JsonMap> m_friends;
    std::optional<QString> m_message;
    bool m_busy = false;
    int m_loadGeneration = 0; // only the newest load is shown
};
