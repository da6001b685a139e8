#pragma once
#include "l10n/app_strings.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AuthState;
class BusyButton;
class FormField;
class PlainLabel;
class QLabel;

// The password reset sheet, the content of a bottom sheet opened from the
// sign-in form: first it requests a code for an e-mail address (or, for a
// mainland China mobile number, by SMS), then it takes the code and a new
// password. A successful reset closes the sheet and tells the user to sign
// in; it does not sign in. A restyle re-colours it in place; its opener gives
// it a new language (`setStrings`), and what was typed and sent stays.
class ForgotSheet : public QWidget {
    Q_OBJECT
public:
    ForgotSheet(AppStrings strings, QString identifier, AuthState *auth, QWidget *parent = nullptr);

    // Opens the sheet over the window of `context` and completes when it closes.
    static QCoro::Task<> open(QWidget *context, AppStrings strings, QString identifier, AuthState *auth);
    // Opens the sheet over the window of `context`; returns its content.
    static ForgotSheet *show(QWidget *context, AppStrings strings, QString identifier, AuthState *auth);

    // Texts in another language; the message shown is told in it too when
    // it is one of ours.
    void setStrings(const AppStrings &strings);
    QString title() const;

    // The identifier is a phone number while it passes AuthState::looksCnPhone.
    bool isPhone() const;
    bool codeSent() const { return m_codeSent; }
    bool busy() const { return m_busy; }
    const QString &message() const { return m_message; }
    bool messageOk() const { return m_messageOk; }

    FormField *identifierField() const { return m_idField; }
    FormField *codeField() const { return m_codeField; }
    FormField *newPasswordField() const { return m_passwordField; }
    BusyButton *primaryButton() const { return m_primary; }
    QString hintText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<> _send(QPointer<ForgotSheet> self, AuthState *auth);
    static QCoro::Task<> _reset(QPointer<ForgotSheet> self, AuthState *auth);
    static bool stillShown(const QPointer<ForgotSheet> &self);
    void rebuild();
    void fitHeight();
    void applyColors();
    void showMessageKey(const QString &key, bool ok);

    AppStrings m_strings;
    AuthState *m_auth;
    FormField *m_idField;
    FormField *m_codeField;
    FormField *m_passwordField;
    QLabel *m_title;
    PlainLabel *m_hint;
    PlainLabel *m_messageLabel;
    BusyButton *m_primary;
    bool m_codeSent = false;
    bool m_busy = false;
    bool m_showPassword = false;
    QString m_message;
    QString m_messageKey; // set while the message is one of our own texts
    bool m_messageOk = false;
};
