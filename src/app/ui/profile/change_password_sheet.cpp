/*
 * Builds the password form, runs its two requests and keeps the widgets in step with a small set
 * of state fields. Handlers change m_busy, m_reveal, m_retryAfter or the message and then call
 * redraw(), which writes that state into the widgets, links the tab order and refits the sheet's
 * height. submit() and sendSms() start static coroutines that hold the sheet through a QPointer,
 * because it may be closed and deleted while a request runs; after a co_await they ask
 * stillShown() before touching it again. Both requests share m_busy, so one cannot start while the
 * other is running. show() has to open the bottom sheet before the height can be fitted and the
 * first field focused.
 */
#include "ui/profile/change_password_sheet.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/account/tab_chain.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
constexpr int kHandleSpace = 20; // the sheet's drag handle above the content
constexpr int kSideMargin = 28;
constexpr int kColumnWidth = 504;
constexpr int kSpacing = 12;
constexpr int kBottomPadding = 24;
constexpr double kMaxHeightFactor = 0.94;
constexpr qint64 kTickMs = 1000;

// `retry_after` of a code request's reply in whole seconds (fractions cut
// off); the default when it is missing, null or not a number.
int retryAfterOf(const JsonMap &reply)
{
    const JsonValue value = reply.value(QStringLiteral("retry_after"));
    // Clamped before the narrowing to int, which could otherwise wrap: 5000000000 becomes
    // 2147483647 rather than an unrelated smaller number.
    if (value.isInteger())
        return int(qBound(qint64(std::numeric_limits<int>::min()), qint64(value.toInteger()), qint64(std::numeric_limits<int>::max())));
    if (value.isDouble()) {
        // Truncation goes towards zero, so 59.9 gives 59. NaN has to be caught before the cast,
        // since converting it to int is undefined; an infinity passes through trunc and is brought
        // into range by qBound.
        const double seconds = std::trunc(value.toDouble());
        if (std::isnan(seconds))
            return ChangePasswordSheet::kDefaultRetryAfterS;
        return int(qBound(double(std::numeric_limits<int>::min()), seconds, double(std::numeric_limits<int>::max())));
    }
    return ChangePasswordSheet::kDefaultRetryAfterS;
}
} // namespace

// Creates the widgets with their fixed properties only. Labels, visibility, echo mode of the new
// password and colours come from the redraw() at the end, so a text set here would have to be set
// there as well to follow a language change.
ChangePasswordSheet::ChangePasswordSheet(AppStrings strings, AuthState *auth, QWidget *parent)
    : QWidget(parent), m_strings(std::move(strings)), m_auth(auth)
{
    setObjectName(QStringLiteral("changePasswordSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // On a short window the column scrolls inside the sheet.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, so only its height can overflow; that is why the
    // horizontal bar can be switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself from becoming a stop in the tab chain that linkTabOrder() sets
    // up.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto *body = new QWidget();
    body->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(kSideMargin, 4, kSideMargin, kBottomPadding);
    m_column = new QWidget(body);
    m_column->setMaximumWidth(kColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(1);
    // The stretch of 100 against 1 on either side gives the column nearly all the width until it
    // reaches its maximum; the side stretches then share the rest and centre it. In a body 700
    // wide the margins leave 644, the column stops at 504 and about 70 goes to each side.
    row->addWidget(m_column, 100);
    row->addStretch(1);
    m_scroll->setWidget(body);
    body->setAutoFillBackground(false); // setWidget turned it on: the sheet's colour shows through

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    m_title = Ink::label(QString(), m_column, Fonts::display(24), false);
    m_title->setObjectName(QStringLiteral("changePasswordTitle"));
    column->addWidget(m_title);

    m_hint = new PlainLabel(m_column);
    m_hint->setObjectName(QStringLiteral("changePasswordHint"));
    m_hint->setWordWrap(true);
    m_hint->setFont(Fonts::font(Fonts::text(), 13));
    column->addWidget(m_hint);
    column->addSpacing(2);

    m_codeField = new FormField(m_column);
    m_codeField->edit()->setObjectName(QStringLiteral("changePasswordCode"));
    m_codeField->setIcon(Icons::Pin);
    m_codeField->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_codeField->edit()->setMaxLength(kCodeLength);
    // The input hint above merely suggests a keypad to on-screen keyboards; the validator is what
    // refuses other characters from the user. Its pattern starts at zero digits so that an empty
    // or half-typed code is still accepted while editing. The line edit is its parent and deletes
    // it.
    m_codeField->edit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kCodeLength)), m_codeField->edit()));
    m_send = new BusyButton(BusyButton::Kind::Link);
    m_send->setObjectName(QStringLiteral("changePasswordSendSms"));
    m_codeField->setTrailing(m_send);
    column->addWidget(m_codeField);

    m_currentField = new FormField(m_column);
    m_currentField->edit()->setObjectName(QStringLiteral("changePasswordCurrent"));
    m_currentField->setIcon(Icons::Lock);
    m_currentField->edit()->setEchoMode(QLineEdit::Password);
    column->addWidget(m_currentField);

    m_newField = new FormField(m_column);
    m_newField->edit()->setObjectName(QStringLiteral("changePasswordNew"));
    m_newField->setIcon(Icons::Lock);
    m_newField->setObscurable(true);
    column->addWidget(m_newField);

    m_confirmField = new FormField(m_column);
    m_confirmField->edit()->setObjectName(QStringLiteral("changePasswordConfirm"));
    m_confirmField->setIcon(Icons::Lock);
    m_confirmField->edit()->setEchoMode(QLineEdit::Password);
    column->addWidget(m_confirmField);

    m_messageLabel = new PlainLabel(m_column);
    m_messageLabel->setObjectName(QStringLiteral("changePasswordMessage"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(Fonts::font(Fonts::text(), 13, QFont::Medium));
    column->addWidget(m_messageLabel);

    m_submit = new BusyButton(BusyButton::Kind::Filled, m_column);
    m_submit->setObjectName(QStringLiteral("changePasswordSubmit"));
    column->addWidget(m_submit);

    // One flag drives both new-password fields: redraw() obscures or reveals m_newField and
    // m_confirmField together, while the current password stays hidden.
    connect(m_newField, &FormField::toggleRequested, this, [this]() {
        m_reveal = !m_reveal;
        redraw();
    });
    // Enter in the last field changes the password; in an earlier one it
    // moves on to the next field.
    connect(m_codeField, &FormField::returnPressed, this, [this]() { m_newField->edit()->setFocus(Qt::TabFocusReason); });
    connect(m_currentField, &FormField::returnPressed, this, [this]() { m_newField->edit()->setFocus(Qt::TabFocusReason); });
    connect(m_newField, &FormField::returnPressed, this, [this]() { m_confirmField->edit()->setFocus(Qt::TabFocusReason); });
    connect(m_confirmField, &FormField::returnPressed, this, &ChangePasswordSheet::submit);
    connect(m_send, &QPushButton::clicked, this, &ChangePasswordSheet::sendSms);
    connect(m_submit, &QPushButton::clicked, this, &ChangePasswordSheet::submit);

    // The type is looked up first because a scope may provide no LocaleState; the sheet then keeps
    // the strings it was given. m_locale is a QPointer, so the check in the callback covers the
    // time before the assignment and after the state is destroyed.
    if (AppScope *scope = AppScope::current(); scope && scope->providedTypes().contains(QStringLiteral("LocaleState"))) {
        m_locale = scope->watch<LocaleState>(this, [this]() {
            if (m_locale)
                setStrings(m_locale->s());
        });
    }
    // A change of the account may change smsMode(), and with it the field that is shown, the hint
    // and the tab order, so a full redraw is needed.
    if (m_auth)
        connect(m_auth, &Observable::changed, this, [this]() { redraw(); });
    Restyle::follow(this, [this]() { applyColors(); });
    applyColors();
    // Must stay after the creation of the widgets: it reaches through the pointers to the fields,
    // labels and buttons made above.
    redraw();
}

ChangePasswordSheet::~ChangePasswordSheet() = default;

// Leaves the building and opening to show() and then waits for the sheet's result. If no
// BottomSheet is found around the content there is nothing to wait for, and the task completes at
// once.
QCoro::Task<> ChangePasswordSheet::open(QWidget *context, AppStrings strings, AuthState *auth)
{
    ChangePasswordSheet *content = show(context, std::move(strings), auth);
    BottomSheet *sheet = BottomSheet::of(content);
    if (!sheet)
        co_return;
    co_await sheet->result();
}

// The content is made without a parent and handed to BottomSheet::open. The order matters: the
// redraw in the constructor ran before there was a sheet to size, so the height is fitted again
// once it is open, and the focus goes last to the field the current mode shows.
ChangePasswordSheet *ChangePasswordSheet::show(QWidget *context, AppStrings strings, AuthState *auth)
{
    auto *content = new ChangePasswordSheet(std::move(strings), auth);
    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    options.radius = 22;
    options.heightFactor = 0.6; // replaced by the height the content needs
    // Read from the content because `strings` was moved into it above and no longer holds anything
    // dependable.
    options.closeName = content->m_strings.t(QStringLiteral("common.close"));
    BottomSheet::open(context, content, options);
    content->fitHeight();
    const bool sms = content->smsMode();
    (sms ? content->m_codeField : content->m_currentField)->edit()->setFocus();
    return content;
}

// A message set by key is looked up again in the new language. One set as plain text, such as an
// API error, has an empty key and stays as it arrived.
void ChangePasswordSheet::setStrings(const AppStrings &strings)
{
    m_strings = strings;
    if (!m_messageKey.isEmpty())
        m_message = m_strings.t(m_messageKey);
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->setCloseName(m_strings.t(QStringLiteral("common.close")));
    redraw();
}

AppStrings ChangePasswordSheet::strings() const { return m_strings; }

// Without an AuthState this is false, so the form falls back to asking for the current password;
// _submit() then returns without a request.
bool ChangePasswordSheet::smsMode() const { return m_auth && m_auth->hasChinaPhone(); }

QColor ChangePasswordSheet::messageColor() const { return m_success ? ClmColors::play : QColor::fromRgba(kErrorColor); }

QString ChangePasswordSheet::title() const { return m_title->text(); }

QString ChangePasswordSheet::hintText() const { return m_hint->text(); }

bool ChangePasswordSheet::stillShown(const QPointer<ChangePasswordSheet> &self) { return Navigator::stillShown(self); }

// Key, text and success flag are changed together here and in the two methods below, so they never
// describe different messages. None of the three redraws; the caller does that once its other
// state is set too.
void ChangePasswordSheet::setMessageKey(const QString &key, bool success)
{
    m_messageKey = key;
    m_message = m_strings.t(key);
    m_success = success;
}

void ChangePasswordSheet::setMessageText(const QString &text)
{
    // A key left over from an earlier message would make setStrings() replace this text with the
    // old one.
    m_messageKey.clear();
    m_message = text;
    m_success = false;
}

void ChangePasswordSheet::clearMessage()
{
    m_messageKey.clear();
    m_message.reset();
    m_success = false;
}

// Runs on a restyle and at the end of each redraw(), since two of the colours depend on state: the
// message is coloured by success or failure, and the send button is muted while the countdown
// runs.
void ChangePasswordSheet::applyColors()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_hint, ClmColors::muted);
    Ink::set(m_messageLabel, messageColor());
    m_send->setColor(m_retryAfter >= 1 ? ClmColors::muted : ClmColors::accent);
}

// Derives the widgets' look from the state fields and can be called at any time after
// construction, repeatedly. Code that changes m_busy, m_reveal, m_retryAfter or the message must
// call it, or the change stays invisible.
void ChangePasswordSheet::redraw()
{
    const AppStrings &s = m_strings;
    const bool sms = smsMode();
    const QString title = s.t(QStringLiteral("auth.change_password"));
    m_title->setText(title);
    // Fonts::display is given the text itself, so the font is chosen again along with the title.
    m_title->setFont(Fonts::display(24, title));
    QString hint = s.t(QStringLiteral("auth.change_password_hint"));
    // The phone is appended to the translated hint after a space, so the translation needs no
    // placeholder; with no phone value only the space is added.
    if (sms)
        hint += QLatin1Char(' ') + m_auth->phone().value_or(QString());
    m_hint->setText(hint);

    m_codeField->setVisible(sms);
    m_codeField->setLabel(s.t(QStringLiteral("auth.sms_code")));
    const QString sendText = m_retryAfter < 1 ? s.t(QStringLiteral("auth.send_sms")) : QString::number(m_retryAfter);
    // Redraws are frequent, one a second during a countdown, so the button is touched only when
    // its text differs. updateGeometry() then lets the layout take the new width, as when the
    // label gives way to "60".
    if (m_send->text() != sendText) {
        m_send->setText(sendText);
        m_send->updateGeometry();
    }
    // The same condition as the guard in sendSms(): no request is running and the countdown is
    // over.
    m_send->setEnabled(!m_busy && m_retryAfter <= 0);

    m_currentField->setVisible(!sms);
    m_currentField->setLabel(s.t(QStringLiteral("auth.current_password")));

    m_newField->setLabel(s.t(QStringLiteral("auth.new_password")));
    m_newField->setToggleTips(s.t(QStringLiteral("auth.show_password")), s.t(QStringLiteral("auth.hide_password")));
    m_newField->setObscured(!m_reveal);
    m_confirmField->setLabel(s.t(QStringLiteral("auth.confirm_new_password")));
    m_confirmField->edit()->setEchoMode(m_reveal ? QLineEdit::Normal : QLineEdit::Password);

    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));

    m_submit->setText(title);
    m_submit->setBusy(m_busy);
    m_submit->setEnabled(!m_busy);
    applyColors();
    // Both depend on what was just shown or hidden: the tab order on the mode, the height on the
    // visible field and the message.
    linkTabOrder();
    fitHeight();
}

// setTabOrder() links one pair at a time, so the pairs are walked from front to back. With a phone
// the chain is code, send, new password, eye, confirmation, submit; without one it starts at the
// current password. The field hidden by the mode is left out.
void ChangePasswordSheet::linkTabOrder()
{
    // Fields, their buttons, then the submit button, in reading order.
    QList<QWidget *> order;
    if (smsMode())
        order << m_codeField->edit() << m_send;
    else
        order << m_currentField->edit();
    order << m_newField->edit() << m_newField->eyeButton() << m_confirmField->edit() << m_submit;
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void ChangePasswordSheet::keyPressEvent(QKeyEvent *event)
{
    // The fields act on Enter themselves (see the constructor); it goes no further.
    if (TabChain::isEnter(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChangePasswordSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The window changed size: take the height the content needs again (on
    // the next turn; it settles once the height is right).
    QMetaObject::invokeMethod(this, &ChangePasswordSheet::fitHeight, Qt::QueuedConnection);
}

// Measures the widget inside the scroll area, because the scroll area's own height is what the
// sheet gives it, not what the content needs. Does nothing while the content is not in a sheet.
void ChangePasswordSheet::fitHeight()
{
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->fitHeightTo(m_scroll->widget(), kHandleSpace, kMaxHeightFactor);
}

// Reached from the button and from Enter in the last field. Enter works even while the button is
// disabled, so the busy check is needed here too.
void ChangePasswordSheet::submit()
{
    if (m_busy)
        return;
    fireAndForget(_submit(QPointer<ChangePasswordSheet>(this), m_auth));
}

void ChangePasswordSheet::sendSms()
{
    if (m_busy || m_retryAfter >= 1)
        return;
    fireAndForget(_sendSms(QPointer<ChangePasswordSheet>(this), m_auth));
}

// Static, with the sheet as a QPointer, so that nothing relies on `this` after the request. The
// length is checked before the match, so a new password that is both too short and mismatched
// reports the length. Neither check sends a request or sets m_busy.
QCoro::Task<> ChangePasswordSheet::_submit(QPointer<ChangePasswordSheet> self, AuthState *auth)
{
    if (!self || !auth)
        co_return;
    // The new password is taken as typed: spaces at either end are part of it.
    const QString newPassword = self->m_newField->edit()->text();
    if (newPassword.size() < AuthState::kMinPasswordLength) {
        self->setMessageKey(QStringLiteral("auth.password_short"), false);
        self->redraw();
        co_return;
    }
    if (newPassword != self->m_confirmField->edit()->text()) {
        self->setMessageKey(QStringLiteral("auth.passwords_mismatch"), false);
        self->redraw();
        co_return;
    }
    // Set before the first suspension, so a second Enter during the request is dropped by
    // submit().
    self->m_busy = true;
    self->clearMessage();
    self->redraw();
    // The mode is read from the account now, not from what was last drawn. Exactly one of the two
    // optionals gets a value and the other stays nullopt, which tells changePassword() which proof
    // is offered.
    const bool sms = auth->hasChinaPhone();
    std::optional<QString> code;
    std::optional<QString> current;
    if (sms)
        code = self->m_codeField->edit()->text();
    else
        current = self->m_currentField->edit()->text();
    try {
        co_await auth->changePassword(code, current, newPassword);
        if (!stillShown(self))
            co_return;
        // The message outlives the sheet: it goes to the host beneath it,
        // found before the sheet closes.
        SnackBarHost *host = SnackBarHost::of(self.data());
        // The text is fetched before close() for the same reason as the host: after it the sheet
        // may no longer be there to ask. m_busy stays set on this path, so the closing sheet takes
        // no second submit.
        const QString done = self->m_strings.t(QStringLiteral("auth.change_password_ok"));
        if (BottomSheet *sheet = BottomSheet::of(self.data()))
            sheet->close();
        if (host)
            host->showMessage(done);
        co_return;
    } catch (...) {
        if (stillShown(self))
            self->setMessageText(formatApiError(std::current_exception()));
        else
            logSetAside(lcAccount(), "changing the password for a sheet that has closed");
    }
    // Only a failure gets here, as success has returned above. Clearing m_busy and redrawing
    // enables the form again and shows the error set in the catch block.
    if (stillShown(self)) {
        self->m_busy = false;
        self->redraw();
    }
}

QCoro::Task<> ChangePasswordSheet::_sendSms(QPointer<ChangePasswordSheet> self, AuthState *auth)
{
    if (!self || !auth || self->m_busy || self->m_retryAfter >= 1)
        co_return;
    // The shared flag also blocks submit() until the reply to the code request is in.
    self->m_busy = true;
    self->clearMessage();
    self->redraw();
    try {
        const JsonMap reply = co_await auth->sendSmsSelf();
        const int retryAfter = retryAfterOf(reply);
        if (!stillShown(self))
            co_return;
        // The count is set before the redraw so that the button goes straight to the number. A
        // value of 0 or less starts no real countdown: the button keeps its label and is enabled
        // once m_busy is cleared below.
        self->m_retryAfter = retryAfter;
        self->setMessageKey(QStringLiteral("auth.reset_sent_phone"), true);
        self->redraw();
        self->_tickCooldown();
    } catch (...) {
        if (stillShown(self))
            self->setMessageText(formatApiError(std::current_exception()));
        else
            logSetAside(lcAccount(), "asking for a code for a sheet that has closed");
    }
    // Runs after success and failure alike. The request could start only with no countdown left,
    // so a count of 1 or more here means that a code was just sent, and the cursor moves to where
    // it is typed; after a failure the focus is left alone.
    if (stillShown(self)) {
        self->m_busy = false;
        self->redraw();
        if (self->m_retryAfter >= 1 && self->smsMode())
            self->m_codeField->edit()->setFocus();
    }
}

// Each step schedules the next, so the chain ends by itself at zero. With a reply of 2 the button
// shows 2, then 1, then its label again. The callback holds a QPointer and stops when the sheet is
// no longer shown.
void ChangePasswordSheet::_tickCooldown()
{
    // One one-second step at a time; a new countdown replaces a running one.
    QPointer<ChangePasswordSheet> self(this);
    m_tick = Scheduler::instance().singleShot(kTickMs, [self]() {
        if (!stillShown(self) || self->m_retryAfter <= 0)
            return;
        self->m_retryAfter -= 1;
        self->redraw();
        if (self->m_retryAfter > 0)
            self->_tickCooldown();
    });
}
