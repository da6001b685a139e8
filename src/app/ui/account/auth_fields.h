#pragma once
#include "l10n/app_strings.h"

#include <QList>
#include <QObject>

class AuthState;
class EmailCheck;
class FormField;
class SmsCodeRow;
class QWidget;

// The text inputs of the sign-in and sign-up form: login, password, name,
// e-mail (checked against the backend as it is typed), optional user name,
// password confirmation, and the phone and SMS code row. They are children of
// the form's body, which places the ones of the mode and step shown; each
// keeps its text for the form's life. A mismatch of the two passwords shows
// under the confirmation while either is typed.
class AuthFields : public QObject {
    Q_OBJECT
public:
    // `form` is the view the e-mail check is for.
    AuthFields(AuthState *auth, QWidget *form, QWidget *body);

    FormField *login() const { return m_login; }
    FormField *password() const { return m_password; }
    FormField *name() const { return m_name; }
    FormField *email() const { return m_email; }
    FormField *confirm() const { return m_confirm; }
    FormField *username() const { return m_username; }
    SmsCodeRow *smsRow() const { return m_sms; }
    EmailCheck *emailCheck() const { return m_emailCheck; }
    // Every input above, for hiding them all.
    QList<QWidget *> widgets() const;

    bool passwordsMatch() const;
    // The string key of the first rule of the account step that fails, or empty.
    QString stepOneCheckKey(bool usePhone) const;
    // Labels, tips, notes and errors in the language of `strings`.
    void relabel(const AppStrings &strings, bool busy);
    // Stops the e-mail check and the SMS countdown.
    void stop();

Q_SIGNALS:
    // Text was typed, a password shown or hidden, or an e-mail answer came in.
    void edited();

private:
    FormField *m_login;
    FormField *m_password;
    FormField *m_name;
    FormField *m_email;
    FormField *m_confirm;
    FormField *m_username;
    SmsCodeRow *m_sms;
    EmailCheck *m_emailCheck;
    bool m_showPassword = false;
    bool m_showConfirm = false;
};
