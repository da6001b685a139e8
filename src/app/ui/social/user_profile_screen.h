#pragma once
#include "platform/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AuthState;
class BusyButton;
class ClmButton;
class LocaleState;
class NetworkImage;
class PlainLabel;
class ProgressRing;
class QLabel;

// The public profile of one user, by user name: avatar, names, the bio or a
// note that the profile is private, and a follow button.
class UserProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit UserProfileScreen(QString username, QWidget *parent = nullptr);
    ~UserProfileScreen() override;

    const QString &username() const { return m_username; }

    // What the page holds now (for its tests).
    const std::optional<JsonMap> &profile() const { return m_profile; }
    const std::optional<QString> &error() const { return m_error; }
    bool busy() const { return m_busy; }

    // Sends a friend request to this user.
    void follow();

private:
    static QCoro::Task<> load(QPointer<UserProfileScreen> self);
    static QCoro::Task<> sendFollow(QPointer<UserProfileScreen> self);

    bool signedIn() const;
    QString t(const char *key) const;
    void redraw();

    QString m_username;
    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;
    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    PlainLabel *m_errorLabel = nullptr;
    ProgressRing *m_spinner = nullptr;
    QWidget *m_body = nullptr;
    NetworkImage *m_avatar = nullptr;
    QLabel *m_initial = nullptr;
    PlainLabel *m_name = nullptr;
    PlainLabel *m_handle = nullptr;
    PlainLabel *m_about = nullptr;
    BusyButton *m_follow = nullptr;

    std::optional<JsonMap> m_profile;
    std::optional<QString> m_error;
    bool m_busy = false;
};
