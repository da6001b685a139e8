#pragma once
#include <QPointer>
#include <QWidget>

class AppScope;
class AuthGate;
class AuthState;
class LocaleState;
class QVBoxLayout;

// The Profile tab: the sign-in and sign-up form while signed out, the account
// while signed in. It follows the account state: as soon as a sign-in or a
// sign-out is notified, it shows the other view (the form it replaces is
// disposed). The signed-in view is small for now: the account's name, user
// name and a sign-out button.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget *parent = nullptr);
    ~ProfileScreen() override;

    // The form while signed out, else null.
    AuthGate *gate() const;
    // The signed-in view while signed in, else null.
    QWidget *accountView() const { return m_account; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *buildAccountView();

    AppScope *m_scope = nullptr;
    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;
    QVBoxLayout *m_column = nullptr;
    class QLabel *m_title = nullptr;
    QPointer<AuthGate> m_gate;
    QPointer<QWidget> m_account;
    bool m_pending = false;
};
