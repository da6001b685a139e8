#pragma once
#include "l10n/app_strings.h"
#include "platform/scheduler.h"

#include <QWidget>

class BusyButton;
class FormField;

// The mobile number and SMS code fields of the account forms (mainland China
// numbers), the send-code button at the end of the code field. Once a code
// was sent, the button counts down the seconds until another may be asked
// for; the count runs on the scheduler's clock and goes on through mode and
// step changes, re-labelling and re-colouring.
class SmsCodeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCooldownS = 60;

    explicit SmsCodeRow(QWidget *parent = nullptr);
    ~SmsCodeRow() override;

    FormField *phoneField() const { return m_phone; }
    FormField *codeField() const { return m_code; }
    BusyButton *sendButton() const { return m_send; }
    // The number as typed, and the code without surrounding blanks.
    QString phone() const;
    QString code() const;
    // The string key of the first rule the entries break (a mainland China
    // mobile number, a code of at least 4 digits), or empty.
    QString checkKey() const;

    // Seconds until another code may be asked for; 0 when it may.
    int cooldown() const { return m_cooldown; }
    // A code was sent: the count starts at kCooldownS.
    void startCooldown();
    // Stops the count for good (the form is going away).
    void stop();

    // Labels in the given language; the running count is kept.
    void setStrings(const AppStrings &strings);
    // While the form is busy the button takes no clicks.
    void setBusy(bool busy);

Q_SIGNALS:
    // The send-code button was clicked.
    void sendRequested();
    // The count moved (or ended at 0).
    void cooldownChanged(int seconds);

private:
    void tick();
    void refreshButton();

    FormField *m_phone;
    FormField *m_code;
    BusyButton *m_send;
    QString m_sendLabel;
    int m_cooldown = 0;
    bool m_busy = false;
    bool m_stopped = false;
    Timer m_timer;
};
