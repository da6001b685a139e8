#pragma once
#include <QPointer>
#include <QWidget>

class AppScope;
class AuthGate;
class AuthState;
class BusyButton;
class LocaleState;
class PlainLabel;
class QLabel;
class QVBoxLayout;

// The Profile tab: the sign-in and sign-up form while signed out, the account
// while signed in. It follows the account state: as soon as a sign-in or a
// sign-out is notified, it shows the other view (the form it replaces is
// disposed). A change of language or palette re-labels and re-colours both
// in place; the form keeps what was typed. The signed-in view is small for
// now: the account's name, user name and a sign-out button.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget *parent = nullptr);
    ~ProfileScreen() override;

    // The form while signed out, else null.
    AuthGate *gate() const;
    // The signed-in view while signed in, else null.
    QWidget *accountView() const { return m_account; }
    // Opens the desktop playback settings, signed in or not.
    BusyButton *desktopPlaybackEntry() const { return m_desktopPlayback; }
    // Opens the watch remote.
    BusyButton *watchRemoteEntry() const { return m_watchRemote; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleSync();
    // Shows the form or the account view, whichever the account state asks for.
    void sync();
    void restyle();
    void showAccount();
    QWidget *buildAccountView();

    AppScope *m_scope = nullptr;
    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    QPointer<AuthGate> m_gate;
    QPointer<QWidget> m_account;
    // Parts of the account view (valid while m_account is).
    QWidget *m_card = nullptr;
    QLabel *m_signedInAs = nullptr;
    PlainLabel *m_accountName = nullptr;
    PlainLabel *m_accountHandle = nullptr;
    BusyButton *m_signOut = nullptr;
    BusyButton *m_desktopPlayback = nullptr;
    BusyButton *m_watchRemote = nullptr;
    bool m_pending = false;
};
