/*
 * Holds a phone field and a code field, and runs the wait between two code requests. A click on
 * the button just emits sendRequested; the count begins when startCooldown is called, and tick
 * then lowers it once a second until it reaches 0. The cooldown, the busy flag and the send label
 * are turned into the button's text, colour and enabled state in refreshButton, so code that
 * changes one of them has to call it.
 */
#include "ui/account/sms_code_row.h"

#include "state/auth_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

SmsCodeRow::SmsCodeRow(QWidget *parent)
    : QWidget(parent), m_phone(new FormField(this)), m_code(new FormField(this)), m_send(new BusyButton(BusyButton::Kind::Link))
{
    setObjectName(QStringLiteral("smsCodeRow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14); // as between the form's other fields
    column->addWidget(m_phone);
    column->addWidget(m_code);

    m_phone->edit()->setObjectName(QStringLiteral("phone"));
    m_phone->setIcon(Icons::Phone);
    m_phone->setPrefix(QStringLiteral("+86 "));
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);

    m_code->edit()->setObjectName(QStringLiteral("smsCode"));
    m_code->setIcon(Icons::Pin);
    m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_code->edit()->setMaxLength(6);
    // With {0,6} an empty or short code is still acceptable input, so QLineEdit goes on emitting
    // returnPressed for it; the minimum of 4 digits is left to checkKey.
    m_code->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code->edit()));
    m_send->setObjectName(QStringLiteral("sendSms"));
    m_code->setTrailing(m_send);

    connect(m_send, &QPushButton::clicked, this, &SmsCodeRow::sendRequested);
    // refreshButton reads the colours at the moment it runs, so a restyle has to run it again.
    Restyle::follow(this, [this]() { refreshButton(); });
    refreshButton();
}

// The periodic callback captures a raw this, so the timer must not outlive the row.
SmsCodeRow::~SmsCodeRow() { m_timer.cancel(); }

QString SmsCodeRow::phone() const { return m_phone->text(); }

QString SmsCodeRow::code() const { return m_code->text().trimmed(); }

// The phone is checked first, so its key wins when both entries are wrong. With a valid phone,
// "123" gives auth.sms_required and "1234" gives an empty string.
QString SmsCodeRow::checkKey() const
{
    if (!AuthState::looksCnPhone(phone()))
        return QStringLiteral("auth.phone_invalid");
    if (code().size() < 4)
        return QStringLiteral("auth.sms_required");
    return QString();
}

void SmsCodeRow::startCooldown()
{
    if (m_stopped)
        return;
    // Without this, a second call would leave two timers running and the count would drop by two
    // each second.
    m_timer.cancel();
    m_cooldown = kCooldownS;
    m_timer = Scheduler::instance().periodic(1000, [this]() { tick(); });
    refreshButton();
    Q_EMIT cooldownChanged(m_cooldown);
}

// Leaves the count as it is and emits nothing. The flag is not reset anywhere, so later
// startCooldown calls do nothing.
void SmsCodeRow::stop()
{
    m_stopped = true;
    m_timer.cancel();
}

void SmsCodeRow::tick()
{
    if (m_stopped) {
        m_timer.cancel();
        return;
    }
    --m_cooldown;
    // At 1 the tick goes to 0, ends the timer and still falls through, so the button is enabled
    // again and listeners get a final 0.
    if (m_cooldown <= 0) {
        m_cooldown = 0;
        m_timer.cancel();
    }
    refreshButton();
    Q_EMIT cooldownChanged(m_cooldown);
}

void SmsCodeRow::setStrings(const AppStrings &strings)
{
    m_phone->setLabel(strings.t(QStringLiteral("auth.phone")));
    m_code->setLabel(strings.t(QStringLiteral("auth.sms_code")));
    m_sendLabel = strings.t(QStringLiteral("auth.send_sms"));
    refreshButton();
}

void SmsCodeRow::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    refreshButton();
}

void SmsCodeRow::refreshButton()
{
    // A count of 42 shows as "42s"; at 0 the send label returns. The geometry is updated just when
    // the text changes, as that is what alters the button's width.
    const QString text = m_cooldown > 0 ? QString::number(m_cooldown) + QLatin1Char('s') : m_sendLabel;
    if (m_send->text() != text) {
        m_send->setText(text);
        m_send->updateGeometry();
    }
    m_send->setEnabled(!m_busy && m_cooldown == 0);
    m_send->setColor(m_cooldown > 0 ? ClmColors::muted : ClmColors::accent);
}
