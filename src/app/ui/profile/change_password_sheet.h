#pragma once
#include "l10n/app_strings.h"
#include "platform/scheduler.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class AuthState;
class BusyButton;
class FormField;
class LocaleState;
class PlainLabel;
class QLabel;
class QScrollArea;

// The sheet in which a signed-in user sets a new password, proving who they
// are with a code sent to the account's phone when it has one, else with the
// current password.
//
// Which of the two it asks for is read from the account every time it is
// drawn and submitted. The code request starts a resend countdown of one
// second steps on the scheduler's clock. Closing the sheet while a request
// runs is allowed: the request completes and its result is dropped. A new
// language re-labels it in place (what was typed stays); a restyle
// re-colours it.
class ChangePasswordSheet : public QWidget {
    Q_OBJECT
public:
    // The red of error messages, whatever the palette.
    static constexpr QRgb kErrorColor = 0xFFE5484D;
    // Seconds before another code may be asked for when the reply names none.
    static constexpr int kDefaultRetryAfterS = 60;
    static constexpr int kCodeLength = 6;

    ChangePasswordSheet(AppStrings strings, AuthState *auth, QWidget *parent = nullptr);
    ~ChangePasswordSheet() override;

    // Opens the sheet over the window of `context` and completes when it closes.
    static QCoro::Task<> open(QWidget *context, AppStrings strings, AuthState *auth);
    // Opens the sheet over the window of `context`; returns its content.
    static ChangePasswordSheet *show(QWidget *context, AppStrings strings, AuthState *auth);

    // Texts in another language; a message of our own is told in it too.
    void setStrings(const AppStrings &strings);

    // A code by SMS when the account has a phone number, else the current password.
    bool smsMode() const;
    bool busy() const { return m_busy; }
    bool reveal() const { return m_reveal; }
    bool success() const { return m_success; }
    const std::optional<QString> &message() const { return m_message; }
    QColor messageColor() const;
    int retryAfter() const { return m_retryAfter; }

    QString title() const;
    QString hintText() const;
    FormField *codeField() const { return m_codeField; }
    FormField *currentField() const { return m_currentField; }
    FormField *newField() const { return m_newField; }
    FormField *confirmField() const { return m_confirmField; }
    BusyButton *sendButton() const { return m_send; }
    BusyButton *submitButton() const { return m_submit; }

    // What the button at the foot and the one in the code field do.
    void submit();
    void sendSms();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> _submit(QPointer<ChangePasswordSheet> self, AuthState *auth);
    static QCoro::Task<> _sendSms(QPointer<ChangePasswordSheet> self, AuthState *auth);
    void _tickCooldown();
    static bool stillShown(const QPointer<ChangePasswordSheet> &self);

    void redraw();
    void applyColors();
    void fitHeight();
    void linkTabOrder();
    void setMessageKey(const QString &key, bool success);
    void setMessageText(const QString &text);
    void clearMessage();
    AppStrings strings() const;

    AppStrings m_strings;
    AuthState *m_auth;
    QPointer<LocaleState> m_locale;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QLabel *m_title;
    PlainLabel *m_hint;
    FormField *m_codeField;
    FormField *m_currentField;
    FormField *m_newField;
    FormField *m_confirmField;
    BusyButton *m_send;
    PlainLabel *m_messageLabel;
    BusyButton *m_submit;

    bool m_busy = false;
    bool m_reveal = false;
    bool m_success = false;
    std::optional<QString> m_message;
    QString m_messageKey; // set while the message is one of our own texts
    int m_retryAfter = 0;
    Timer m_tick;
};
