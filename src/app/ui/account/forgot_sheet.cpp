/*
 * Runs a password reset in two steps on one sheet: first a code is requested for an identifier,
 * then the code and a new password are submitted. The flags m_codeSent, m_busy and m_showPassword
 * and the current message hold the state, and rebuild() writes the whole view from them, so code
 * that changes them calls it afterwards. The primary button starts _send() or _reset() depending
 * on m_codeSent. Both are static coroutines that hold the sheet through a QPointer and check that
 * it is still shown after waiting.
 */
#include "ui/account/forgot_sheet.h"
#include "ui/account/auth_gate.h"
#include "ui/account/tab_chain.h"

#include <QKeyEvent>

#include "domain/api/api_client.h"
#include "ui/kit/clm_colors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
constexpr int kHandleSpace = 20; // the sheet's drag handle above the content
constexpr int kBottomPadding = 28;

// Changes one role in a copy of the widget's own palette, so its other colours stay as they were.
void setColor(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}
} // namespace

ForgotSheet::ForgotSheet(AppStrings strings, QString identifier, AuthState *auth, QWidget *parent)
    : QWidget(parent), m_strings(std::move(strings)), m_auth(auth)
{
    setObjectName(QStringLiteral("forgotSheet"));
    // The column lines up with the sign-in form's: the same width, side
    // margins, spacing, fields and full-width primary button.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(AuthGate::kFormMargin, 4, AuthGate::kFormMargin, kBottomPadding);
    auto *holder = new QWidget(this);
    holder->setMaximumWidth(AuthGate::kFormWidth);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(1);
    outer->addWidget(holder, 100);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AuthGate::kFormSpacing);

    m_title = new QLabel(holder);
    m_title->setObjectName(QStringLiteral("forgotTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::font(Fonts::poppins(), 20, QFont::DemiBold));
    column->addWidget(m_title);

    m_hint = new PlainLabel(holder);
    m_hint->setWordWrap(true);
    m_hint->setFont(Fonts::font(Fonts::poppins(), 13));
    column->addWidget(m_hint);
    column->addSpacing(4);

    m_idField = new FormField(holder);
    m_idField->edit()->setObjectName(QStringLiteral("forgotIdentifier"));
    m_idField->edit()->setText(identifier);
    column->addWidget(m_idField);

    m_codeField = new FormField(holder);
    m_codeField->edit()->setObjectName(QStringLiteral("forgotCode"));
    m_codeField->setIcon(Icons::Pin);
    m_codeField->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_codeField->edit()->setMaxLength(6);
    // The input hint only suggests a keyboard; the validator is what refuses letters, pasted ones
    // too. The pattern allows zero to six digits, so a partly typed code is accepted while
    // editing. The line edit owns the validator.
    m_codeField->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_codeField->edit()));
    column->addWidget(m_codeField);

    m_passwordField = new FormField(holder);
    m_passwordField->edit()->setObjectName(QStringLiteral("forgotNewPassword"));
    m_passwordField->setIcon(Icons::Lock);
    m_passwordField->setObscurable(true);
    column->addWidget(m_passwordField);

    m_messageLabel = new PlainLabel(holder);
    m_messageLabel->setObjectName(QStringLiteral("forgotMessage"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(Fonts::font(Fonts::poppins(), 13, QFont::Medium));
    // One line of room whether a message shows or not: the button stays put.
    m_messageLabel->setMinimumHeight(QFontMetrics(m_messageLabel->font()).height());
    column->addWidget(m_messageLabel);

    m_primary = new BusyButton(BusyButton::Kind::Filled, holder);
    m_primary->setObjectName(QStringLiteral("forgotPrimary"));
    column->addWidget(m_primary);

    // The label, icon, hint and keyboard depend on whether the text looks like a phone number, so
    // they are worked out again on each edit.
    connect(m_idField, &FormField::textChanged, this, [this]() { rebuild(); });
    connect(m_passwordField, &FormField::toggleRequested, this, [this]() {
        m_showPassword = !m_showPassword;
        rebuild();
    });
    connect(m_primary, &QPushButton::clicked, this, [this]() {
        // Keeps a second click from starting another request while one is running.
        if (m_busy)
            return;
        if (m_codeSent)
            fireAndForget(_reset(QPointer<ForgotSheet>(this), m_auth));
        else
            fireAndForget(_send(QPointer<ForgotSheet>(this), m_auth));
    });
    Restyle::follow(this, [this]() { applyColors(); });
    applyColors();
    rebuild();
}

void ForgotSheet::setStrings(const AppStrings &strings)
{
    m_strings = strings;
    // A message made from a key is translated again. Text from an API error has no key and stays
    // in the wording it arrived in.
    if (!m_messageKey.isEmpty())
        m_message = m_strings.t(m_messageKey);
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->setCloseName(m_strings.t(QStringLiteral("common.close")));
    rebuild();
}

QString ForgotSheet::title() const { return m_title->text(); }

void ForgotSheet::applyColors()
{
    setColor(m_title, ClmColors::fg);
    setColor(m_hint, ClmColors::muted);
    setColor(m_messageLabel, m_messageOk ? ClmColors::play : FormField::errorColor());
}

// Sets the state only; the caller has to call rebuild() for the message to appear. The key is kept
// so that setStrings() can translate it later.
void ForgotSheet::showMessageKey(const QString &key, bool ok)
{
    m_messageKey = key;
    m_message = m_strings.t(key);
    m_messageOk = ok;
}

// The awaited value is dropped, so the caller learns that the sheet has finished but not whether
// the password was reset.
QCoro::Task<> ForgotSheet::open(QWidget *context, AppStrings strings, QString identifier, AuthState *auth)
{
    ForgotSheet *content = show(context, std::move(strings), std::move(identifier), auth);
    BottomSheet *sheet = BottomSheet::of(content);
    co_await sheet->result();
}

ForgotSheet *ForgotSheet::show(QWidget *context, AppStrings strings, QString identifier, AuthState *auth)
{
    auto *content = new ForgotSheet(std::move(strings), std::move(identifier), auth);
    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    options.heightFactor = 0.4; // replaced by the height the content needs
    // Read from the content because the strings parameter has been moved into it.
    options.closeName = content->m_strings.t(QStringLiteral("common.close"));
    BottomSheet::open(context, content, options);
    // The rebuild() in the constructor ran before the content was in a sheet, so the height is
    // fitted again once there is one.
    content->fitHeight();
    return content;
}

// Judged from the field's present text, so the answer can change with each keystroke.
bool ForgotSheet::isPhone() const { return AuthState::looksCnPhone(m_idField->text()); }

QString ForgotSheet::hintText() const { return m_hint->text(); }

bool ForgotSheet::stillShown(const QPointer<ForgotSheet> &self) { return Navigator::stillShown(self); }

// Can be called repeatedly, and runs on each edit of the identifier. It leaves the text of the
// input fields alone; setting the identifier here would trigger its textChanged signal and lead
// back into this method.
void ForgotSheet::rebuild()
{
    const AppStrings &s = m_strings;
    const bool phone = isPhone();
    m_title->setText(s.t(QStringLiteral("auth.forgot_title")));
    m_hint->setText(s.t(phone ? QStringLiteral("auth.forgot_hint_phone") : QStringLiteral("auth.forgot_hint")));

    m_idField->setLabel(s.t(phone ? QStringLiteral("auth.phone") : QStringLiteral("auth.login_id")));
    m_idField->setIcon(phone ? Icons::Phone : Icons::Mail);
    m_idField->edit()->setInputMethodHints(phone ? Qt::ImhDialableCharactersOnly : Qt::ImhEmailCharactersOnly);
    // Locked once a code has been sent, because _reset() reads the identifier from this field
    // again.
    m_idField->setEnabled(!m_codeSent);

    m_codeField->setVisible(m_codeSent);
    m_codeField->setLabel(s.t(QStringLiteral("auth.reset_code")));
    m_passwordField->setVisible(m_codeSent);
    m_passwordField->setLabel(s.t(QStringLiteral("auth.new_password")));
    m_passwordField->setToggleTips(s.t(QStringLiteral("auth.show_password")), s.t(QStringLiteral("auth.hide_password")));
    m_passwordField->setObscured(!m_showPassword);

    m_messageLabel->setText(m_message);
    setColor(m_messageLabel, m_messageOk ? ClmColors::play : FormField::errorColor());

    m_primary->setText(s.t(m_codeSent ? QStringLiteral("auth.reset_submit") : QStringLiteral("auth.send_code")));
    m_primary->setBusy(m_busy);
    m_primary->setEnabled(!m_busy);
    fitHeight();
}

// Auto-repeated Enter events go to the base class, so holding the key down does not press the
// button over and over.
void ForgotSheet::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the primary button (send the code, or reset).
    if (TabChain::isEnter(event) && !event->isAutoRepeat()) {
        event->accept();
        if (m_primary->isEnabled() && !m_busy)
            m_primary->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ForgotSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The window changed size: take the height the content needs again (on
    // the next turn; it settles once the height is right).
    QMetaObject::invokeMethod(this, &ForgotSheet::fitHeight, Qt::QueuedConnection);
}

// Does nothing while the content is not inside a sheet, as during construction.
void ForgotSheet::fitHeight()
{
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->fitHeightTo(this, kHandleSpace);
}

// The part before the first co_await runs at once, while the caller still holds the sheet, so self
// is used there without a check. After the wait the sheet may have closed, and each use comes
// after stillShown().
QCoro::Task<> ForgotSheet::_send(QPointer<ForgotSheet> self, AuthState *auth)
{
    self->m_busy = true;
    self->m_message.clear();
    self->m_messageKey.clear();
    self->rebuild();
    // Both values are taken before the wait, so the request and the message shown afterwards agree
    // even if the field is edited meanwhile.
    const bool phone = self->isPhone();
    const QString identifier = self->m_idField->text().trimmed();
    try {
        if (phone)
            co_await auth->sendSms(identifier, QStringLiteral("forgot"));
        else
            co_await auth->forgotPassword(identifier);
        if (stillShown(self)) {
            // From here on the primary button resets the password instead of sending a code.
            self->m_codeSent = true;
            self->showMessageKey(phone ? QStringLiteral("auth.reset_sent_phone") : QStringLiteral("auth.reset_sent"), true);
        }
    } catch (...) {
        if (stillShown(self)) {
            self->m_messageOk = false;
            // The text comes from the exception, so there is no key to translate it by; an old key
            // would make setStrings() replace the error.
            self->m_messageKey.clear();
            self->m_message = formatApiError(std::current_exception());
        } else {
            logSetAside(lcAccount(), "asking for a reset code for a sheet that has closed");
        }
    }
    // Reached after success and failure alike, so the button becomes usable again in both cases.
    if (stillShown(self)) {
        self->m_busy = false;
        self->rebuild();
        // The code field becomes visible in rebuild(), so the focus is given after it.
        if (self->m_codeSent)
            self->m_codeField->edit()->setFocus();
    }
}

// Follows the pattern of _send(), but a successful reset closes the sheet instead of rebuilding
// it.
QCoro::Task<> ForgotSheet::_reset(QPointer<ForgotSheet> self, AuthState *auth)
{
    self->m_busy = true;
    self->m_message.clear();
    self->m_messageKey.clear();
    self->m_messageOk = false;
    self->rebuild();
    const bool phone = self->isPhone();
    const QString identifier = self->m_idField->text().trimmed();
    const QString code = self->m_codeField->text().trimmed();
    // Unlike the identifier and the code, the password is not trimmed: spaces at either end are
    // part of it.
    const QString password = self->m_passwordField->text();
    // Checked before any request is made. This early way out has to clear the busy flag itself, or
    // the button would stay disabled.
    if (password.size() < AuthState::kMinPasswordLength) {
        self->showMessageKey(QStringLiteral("auth.password_short"), false);
        self->m_busy = false;
        self->rebuild();
        co_return;
    }
    try {
        // The two calls take the identifier and the password in opposite order. All the arguments
        // are strings, so the compiler would not notice a swap.
        if (phone)
            co_await auth->resetPasswordSms(code, password, identifier);
        else
            co_await auth->resetPassword(code, identifier, password);
        if (!stillShown(self))
            co_return;
        // The message outlives the sheet: it goes to the host the sheet lies on.
        SnackBarHost *host = SnackBarHost::of(self.data());
        // The text and the host are fetched before the sheet closes, since afterwards the content
        // may no longer be there to ask.
        const QString done = self->m_strings.t(QStringLiteral("auth.reset_ok"));
        if (BottomSheet *sheet = BottomSheet::of(self.data()))
            sheet->close();
        if (host)
            host->showMessage(done);
        // The busy flag stays set on success, so the button cannot start another reset while the
        // sheet goes away.
        co_return;
    } catch (...) {
        if (stillShown(self)) {
            // The message colour needs no change here: m_messageOk was set to false before the
            // request.
            self->m_messageKey.clear();
            self->m_message = formatApiError(std::current_exception());
        } else {
            logSetAside(lcAccount(), "resetting the password for a sheet that has closed");
        }
    }
    // After a failure m_codeSent is still true, so the fields stay open and the user can correct
    // the code or password and try again.
    if (stillShown(self)) {
        self->m_busy = false;
        self->rebuild();
    }
}
