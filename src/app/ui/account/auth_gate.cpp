/*
 * Builds the sign-in and sign-up form and carries its actions from the local checks to the message
 * shown after the backend has answered. An action changes members such as the mode, step, phone
 * variant or error, calls relayout() when other controls have to be placed, and then sync(), which
 * writes texts, enabled states and the error banner and emits stateChanged(). The coroutines take
 * a guarded pointer to the form and ask stillShown() before touching it after a wait. Widgets are
 * created once and then shown or hidden, so typed text survives a change of mode or step.
 */
#include "ui/account/auth_gate.h"
#include "ui/account/tab_chain.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "ui/kit/clm_colors.h"
#include "domain/desktop/external_links.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/theme_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/account/auth_fields.h"
#include "ui/account/auth_header.h"
#include "ui/account/country_sheet.h"
#include "ui/account/email_check.h"
#include "ui/account/error_banner.h"
#include "ui/account/forgot_sheet.h"
#include "ui/account/password_meter.h"
#include "ui/account/sign_up_meta.h"
#include "ui/account/sign_up_steps.h"
#include "ui/account/sms_code_row.h"
#include "ui/account/step_fade.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

// The gate repeats two constants of the parts that do the timing; the build stops when they drift
// apart.
static_assert(AuthGate::kSmsCooldownS == SmsCodeRow::kCooldownS);
static_assert(AuthGate::kEmailCheckDelayMs == EmailCheck::kDelayMs);

AuthGate::AuthGate(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthGate"));
    m_scope = AppScope::current();
    if (!m_scope)
        throw StateError(QStringLiteral("The sign-in form needs the app's state objects"));
    m_auth = m_scope->read<AuthState>();
    m_locale = m_scope->watch<LocaleState>(this, [this]() { sync(); });
    // The order matters: relayout() places widgets that buildWidgets() creates, and sync() writes
    // into them.
    buildWidgets();
    relayout(false);
    sync();
    // A new language or palette: the same widgets take the new texts and
    // colours (the fields, buttons and steps re-colour themselves).
    Restyle::follow(this, [this]() {
        update();
        sync();
    });
}

// dispose() may already have run by now. Calling it twice does no harm, and the child widgets it
// uses still exist, since QWidget deletes them later.
AuthGate::~AuthGate() { dispose(); }

void AuthGate::dispose()
{
    // From here on sync(), submit() and the openers return early, and stillShown() is false for
    // coroutines that are still waiting.
    m_disposed = true;
    m_fields->stop();
}

bool AuthGate::stillShown(const QPointer<AuthGate> &gate)
{
    // The pointer is tested first: it is null once the form has been destroyed, and the other two
    // conditions need the object.
    return gate && !gate->m_disposed && Navigator::isShown(gate.data());
}

AppStrings AuthGate::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

// The fallback covers a missing locale state, as the default AppStrings does in strings().
QString AuthGate::locale() const { return m_locale ? m_locale->locale() : QStringLiteral("en"); }

QString AuthGate::emailNote() const
{
    return m_emailCheck->noteKey().isEmpty() ? QString() : strings().t(m_emailCheck->noteKey());
}

bool AuthGate::emailTaken() const { return m_emailCheck->taken(); }

int AuthGate::smsCooldown() const { return m_smsRow->cooldown(); }

CountrySheet *AuthGate::countrySheet() const { return m_countrySheet.data(); }

ForgotSheet *AuthGate::forgotSheet() const { return m_forgotSheet.data(); }

// Rules
int AuthGate::_passwordScore(const QString &password) { return PasswordMeter::scoreOf(password); }

QString AuthGate::_passwordHint(int score) { return PasswordMeter::hintKey(score); }

QString AuthGate::_initialCountry(const QString &detected, const QString &locale)
{
    return SignUpMeta::initialCountryCode(detected, locale);
}

QString AuthGate::_stepOneCheck() const
{
    const QString key = stepOneCheckKey();
    return key.isEmpty() ? QString() : strings().t(key);
}

QString AuthGate::stepOneCheckKey() const { return m_fields->stepOneCheckKey(m_usePhone); }

QString AuthGate::submitCheckKey() const
{
    // On the last sign-up step the first step's rules are tested again, because the phone variant
    // or the answer about the e-mail address may have changed since. With these and the country in
    // order but the terms not accepted, the result is "auth.accept_terms".
    if (m_signUp) {
        const QString stepOne = stepOneCheckKey();
        if (!stepOne.isEmpty())
            return stepOne;
        if (!m_countryCode || m_countryCode->isEmpty())
            return QStringLiteral("auth.pick_country");
        if (!m_termsAccepted)
            return QStringLiteral("auth.accept_terms");
        return QString();
    }
    if (m_usePhone)
        return m_smsRow->checkKey();
    if (m_idField->text().trimmed().isEmpty())
        return QStringLiteral("auth.login_id");
    // The login is trimmed before its test but the password is not: a password of spaces counts as
    // entered.
    if (m_passwordField->text().isEmpty())
        return QStringLiteral("auth.enter_password");
    return QString();
}

void AuthGate::showError(const QString &key)
{
    // The key is kept beside the text so that sync() can translate the message again after a
    // change of language.
    m_errorKey = key;
    m_error = strings().t(key);
    // sync() hands the message to the banner, so it has to run before revealError(), which scrolls
    // only to a visible banner.
    sync();
    revealError();
}

void AuthGate::revealError()
{
    // The message may show below the fold of the page: it is scrolled in.
    if (!m_error.isEmpty() && m_banner->isVisible())
        FormField::scrollIntoView(m_banner);
}

// ---------------------------------------------------------------------------
// Building

void AuthGate::buildWidgets()
{
    // No style sheet background is wanted here, as paintEvent() draws the card itself.
    setAttribute(Qt::WA_StyledBackground, false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Hero, language and the mode switch.
    m_header = new AuthHeader(this);
    connect(m_header, &AuthHeader::modeChosen, this, [this](bool signUp) { setMode(signUp); });
    connect(m_header, &AuthHeader::languageChosen, this, [this](const QString &code) {
        // Choosing the language already in use is ignored, so nothing is stored or reloaded for
        // it.
        if (m_locale && code != m_locale->locale())
            fireAndForget(m_locale->setCode(code));
    });
    outer->addWidget(m_header);

    auto *inner = new QWidget(this);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(kFormMargin, 16, kFormMargin, kFormMargin);
    column->setSpacing(16);
    outer->addWidget(inner);

    // The body holds the form of the current mode.
    m_body = new QWidget(inner);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 4, 0, 0);
    m_bodyLayout->setSpacing(kFormSpacing);
    column->addWidget(m_body);

    // Error banner.
    m_banner = new ErrorBanner(inner);
    column->addWidget(m_banner);

    // Text fields.
    m_fields = new AuthFields(m_auth, this, m_body);
    // Shortcuts to widgets that belong to the body; the gate must not delete them itself.
    m_idField = m_fields->login();
    m_passwordField = m_fields->password();
    m_nameField = m_fields->name();
    m_emailField = m_fields->email();
    m_usernameField = m_fields->username();
    m_confirmField = m_fields->confirm();
    m_smsRow = m_fields->smsRow();
    m_emailCheck = m_fields->emailCheck();
    // Typing leads to a full sync(). This does not loop, because relabel() writes labels and notes
    // but not the fields' texts.
    connect(m_fields, &AuthFields::edited, this, [this]() { sync(); });
    connect(m_passwordField, &FormField::returnPressed, this, [this]() {
        // During sign-up this handler does nothing, and Enter in the password field moves the form
        // on through keyPressEvent() instead.
        if (!m_signUp && !m_busy)
            submit();
    });
    connect(m_smsRow, &SmsCodeRow::sendRequested, this, [this]() { requestSms(); });
    // A tick of the countdown is passed on to listeners without a full sync().
    connect(m_smsRow, &SmsCodeRow::cooldownChanged, this, [this]() { Q_EMIT stateChanged(); });

    auto link = [this](const char *name) {
        auto *b = new BusyButton(BusyButton::Kind::Link, m_body);
        b->setObjectName(QString::fromLatin1(name));
        // Hidden until relayout() places it; a visible child outside the layout would sit in the
        // body's top left corner.
        b->hide();
        return b;
    };
    m_forgotLink = link("forgotLink");
    connect(m_forgotLink, &QPushButton::clicked, this, [this]() { openForgot(); });
    m_usePhoneLink = link("usePhoneLink");
    m_usePhoneLink->setLeadingIcon(Icons::Phone);
    connect(m_usePhoneLink, &QPushButton::clicked, this, [this]() { setUsePhone(true); });
    m_useEmailLink = link("useEmailLink");
    m_useEmailLink->setLeadingIcon(Icons::Mail);
    connect(m_useEmailLink, &QPushButton::clicked, this, [this]() { setUsePhone(false); });
    m_continueButton = new BusyButton(BusyButton::Kind::Filled, m_body);
    m_continueButton->setObjectName(QStringLiteral("continueButton"));
    m_continueButton->hide();
    connect(m_continueButton, &QPushButton::clicked, this, [this]() { submit(); });

    // Sign-up: stepper, meter, country, genres, review, terms, navigation.
    m_steps = new SignUpSteps(m_body);
    connect(m_steps, &SignUpSteps::countryRequested, this, [this]() { openCountryPicker(); });
    connect(m_steps, &SignUpSteps::genreToggled, this, [this](const QString &slug) { toggleGenre(slug); });
    connect(m_steps, &SignUpSteps::termsToggled, this, [this](bool accepted) { setTermsAccepted(accepted); });
    connect(m_steps, &SignUpSteps::termsOpened, this, [this]() { openTerms(); });
    connect(m_steps, &SignUpSteps::privacyOpened, this, [this]() { openPrivacy(); });
    connect(m_steps, &SignUpSteps::backRequested, this, [this]() { back(); });
    connect(m_steps, &SignUpSteps::nextRequested, this, [this]() { next(); });

    // relayout() hides exactly the widgets in this list before placing the new ones. A new body
    // widget has to be added here, or it stays visible after its step has been left.
    m_bodyWidgets = m_fields->widgets();
    m_bodyWidgets.append({m_forgotLink, m_continueButton, m_usePhoneLink, m_useEmailLink});
    m_bodyWidgets.append(m_steps->widgets());
}

void AuthGate::relayout(bool fade)
{
    QPixmap previous;
    QRect where;
    if (fade && isVisible() && m_body->isVisible()) {
        // The picture has to be taken before the layout is emptied, as it shows the old step.
        // Without a visible form there is nothing to fade.
        previous = m_body->grab();
        where = QRect(m_body->mapTo(this, QPoint(0, 0)), m_body->size());
    }

    // Empties the layout but not the body: deleting a layout item leaves its widget alive, and
    // with it the text typed so far.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (item->layout())
            delete item->layout();
        delete item;
    }
    for (QWidget *w : std::as_const(m_bodyWidgets))
        w->hide();

    QList<QWidget *> shown;
    // Records the widgets in the order they are placed; the same list later decides what is shown
    // and how Tab moves.
    auto add = [&](QWidget *w, Qt::Alignment align = {}) {
        m_bodyLayout->addWidget(w, 0, align);
        shown.append(w);
    };
    // Shared by sign-in and the first sign-up step. The link back to e-mail appears only when the
    // backend offers SMS, as does its counterpart.
    auto addPhoneFields = [&]() {
        add(m_smsRow);
        if (m_smsEnabled)
            add(m_useEmailLink, Qt::AlignLeft);
    };

    // For an e-mail sign-in with SMS on offer the order is login, password, forgot link, Continue,
    // phone link. With a phone the SMS row and, if offered, the e-mail link replace the first two,
    // and the phone link is left out.
    if (!m_signUp) {
        if (m_usePhone) {
            addPhoneFields();
        } else {
            add(m_idField);
            add(m_passwordField);
        }
        add(m_forgotLink, Qt::AlignRight);
        add(m_continueButton);
        if (!m_usePhone && m_smsEnabled)
            add(m_usePhoneLink, Qt::AlignHCenter);
    } else {
        add(m_steps->stepper());
        if (m_step == 0) {
            add(m_nameField);
            if (m_usePhone) {
                addPhoneFields();
            } else {
                add(m_emailField);
                add(m_usernameField);
                add(m_passwordField);
                add(m_steps->meterBox());
                add(m_confirmField);
                if (m_smsEnabled)
                    add(m_usePhoneLink, Qt::AlignLeft);
            }
        } else if (m_step == 1) {
            add(m_steps->countryCaption());
            add(m_steps->countryTile());
            // Without genre options the caption goes too, so no heading stands over an empty box.
            if (m_steps->hasGenres()) {
                m_bodyLayout->addSpacing(4);
                add(m_steps->genresCaption());
                add(m_steps->genreBox());
            }
        } else {
            add(m_steps->reviewCard());
            add(m_steps->termsRow());
        }
        add(m_steps->navRow());
    }
    for (QWidget *w : std::as_const(shown))
        w->show();
    // Tab follows the form from top to bottom, the header first (chained
    // again in sync, which shows and hides some of the controls).
    shown.prepend(m_header);
    // Kept as a member because sync() links the chain again whenever controls may have appeared or
    // gone.
    m_tabRoots = shown;
    TabChain::link(m_tabRoots);

    if (!previous.isNull())
        fadeOutPicture(this, previous, where, kStepFadeMs); // the new step shows through
}

void AuthGate::sync()
{
    // The last notifications of watched state may still arrive after dispose(); they must not
    // write to the form.
    if (m_disposed)
        return;
    const AppStrings s = strings();
    auto t = [&s](const char *key) { return s.t(QString::fromLatin1(key)); };

    m_header->relabel(s, m_signUp, locale());

    m_fields->relabel(s, m_busy);

    // Sign-in controls.
    m_forgotLink->setText(t("auth.forgot"));
    m_forgotLink->setEnabled(!m_busy);
    m_usePhoneLink->setText(t("auth.use_phone"));
    m_usePhoneLink->setEnabled(!m_busy);
    m_useEmailLink->setText(t("auth.use_email"));
    m_useEmailLink->setEnabled(!m_busy);
    m_continueButton->setText(t("common.continue"));
    m_continueButton->setBusy(m_busy);
    m_continueButton->setEnabled(!m_busy);
    // A translated text can be wider or narrower than the last, so the layout is told to ask for
    // the size again.
    for (BusyButton *b : {m_forgotLink, m_usePhoneLink, m_useEmailLink})
        b->updateGeometry();

    // Sign-up.
    SignUpSteps::State steps;
    // The steps get what they show as one value and hold no link back to the gate's members; a new
    // choice shows only after the next sync().
    steps.step = m_step;
    steps.passwordScore = _passwordScore(m_passwordField->text());
    steps.countryLabel = m_countryLabel;
    steps.genres = m_genres;
    steps.reviewLine = m_nameField->text().trimmed() + QStringLiteral(" · ") + m_emailField->text().trimmed();
    steps.termsAccepted = m_termsAccepted;
    steps.busy = m_busy;
    m_steps->relabel(steps, s);

    // Open sheets follow the language too.
    if (m_countrySheet) {
        // The sheet has its own copies of these texts from when it was opened, so an open one
        // needs them again after a change of language.
        m_countrySheet->setTexts(t("auth.country"), t("auth.search_country"));
        m_countrySheet->setCloseName(t("common.close"));
    }
    if (m_forgotSheet)
        m_forgotSheet->setStrings(s);

    // A mismatch told on Next goes as soon as the two passwords match.
    if (m_errorKey == QLatin1String("auth.passwords_mismatch") && m_fields->passwordsMatch()) {
        // Both go together: with only the text cleared, the key would bring the message back a few
        // lines further down.
        m_errorKey.clear();
        m_error.clear();
    }
    // Error banner: our own messages in the language shown, the backend's as
    // they came.
    if (!m_errorKey.isEmpty())
        m_error = s.t(m_errorKey);
    m_banner->setText(m_error);
    TabChain::link(m_tabRoots);
    Q_EMIT stateChanged();
}

void AuthGate::paintEvent(QPaintEvent *)
{
    // The panel: a card in the palette's card colour.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the centre of the 1 pixel border on pixel centres, so the line is
    // drawn sharp and is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ClmColors::border, 1));
    p.setBrush(ClmColors::card);
    p.drawRoundedRect(r, 20, 20);
}

void AuthGate::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused button, else the form's default one
    // (Continue, or Next on the sign-up steps). Text fields pass it on.
    if (!TabChain::isEnter(event) || event->isAutoRepeat()) {
        // A held Enter key repeats; passing the repeats on keeps one long press from running
        // through several steps.
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted before anything is decided, so a parent widget does not act on the same key press.
    event->accept();
    QWidget *focus = focusWidget();
    auto *button = qobject_cast<QAbstractButton *>(focus);
    // A check box is a button to Qt as well, but Enter on it should not toggle it: with the terms
    // box focused, the key goes on to next() below.
    if (button && !qobject_cast<QCheckBox *>(button) && isAncestorOf(button)) {
        // A disabled button still uses up the key, so Enter on it does not fall through to the
        // form's default action.
        if (button->isEnabled())
            button->click();
        return;
    }
    if (m_busy)
        return;
    // The login and phone fields move on to the next field (here, not on
    // their own Enter: a field passes the key on, and the gate would then see
    // the focus already in the next field and submit with it empty). The
    // password field submits by itself.
    if (focus == m_idField->edit()) {
        m_passwordField->edit()->setFocus(Qt::TabFocusReason);
        return;
    }
    if (focus == m_smsRow->phoneField()->edit()) {
        m_smsRow->codeField()->edit()->setFocus(Qt::TabFocusReason);
        return;
    }
    if (!m_signUp) {
        if (focus != m_passwordField->edit())
            submit();
    } else {
        // On the last step next() turns into submit(), so Enter takes the user through the whole
        // sign-up.
        next();
    }
}

void AuthGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it appears again, for example after its page was
    // hidden; the flag keeps the request to the first one.
    if (m_metaStarted)
        return;
    m_metaStarted = true;
    // The sign-up meta data loads once, after the first frame.
    QPointer<AuthGate> self(this);
    // The queued call runs once control is back in the event loop. Qt drops it if the gate is
    // destroyed first, and stillShown() covers a gate that was closed but still exists.
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (stillShown(self))
                fireAndForget(_loadMeta(self, self->m_scope, self->m_auth, self->locale()));
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Actions

void AuthGate::setMode(bool signUp)
{
    // Worked out before m_signUp is overwritten. Choosing the current mode again only clears the
    // error and needs no new layout.
    const bool changed = signUp != m_signUp;
    m_signUp = signUp;
    m_error.clear();
    m_errorKey.clear();
    // Leaving sign-up goes back to its first step, so a later return starts there, with the fields
    // still filled in.
    if (!signUp)
        m_step = 0;
    if (changed)
        relayout(false);
    sync();
}

void AuthGate::setUsePhone(bool usePhone)
{
    // While a request is running the variant stays put, so its answer arrives at the fields it was
    // sent from.
    if (m_busy && usePhone != m_usePhone)
        return;
    if (usePhone == m_usePhone)
        return;
    m_usePhone = usePhone;
    relayout(true);
    sync();
}

void AuthGate::next()
{
    if (m_busy || !m_signUp)
        return;
    if (m_step == 0) {
        const QString key = stepOneCheckKey();
        if (!key.isEmpty()) {
            showError(key);
            // showError() has already synced, so the call at the end is not needed on this path.
            return;
        }
        m_error.clear();
        m_errorKey.clear();
        m_step = 1;
        relayout(true);
    } else if (m_step == 1) {
        // The country may have been filled in by _loadMeta(), in which case the user can pass this
        // step without opening the picker.
        if (m_countryCode && !m_countryCode->isEmpty()) {
            m_error.clear();
            m_errorKey.clear();
            m_step = 2;
            relayout(true);
        } else {
            showError(QStringLiteral("auth.pick_country"));
            return;
        }
    } else {
        submit();
        // From here the submission does its own syncing, and the step stays at 2 in case it fails.
        return;
    }
    sync();
}

void AuthGate::back()
{
    if (m_busy || m_step <= 0)
        return;
    // Going back checks nothing and clears nothing entered; the rules apply again on the way
    // forward.
    --m_step;
    relayout(true);
    sync();
}

void AuthGate::submit()
{
    if (m_busy || m_disposed)
        return;
    // What can be checked here is told at once, before anything is sent.
    const QString key = submitCheckKey();
    if (!key.isEmpty()) {
        showError(key);
        return;
    }
    m_errorKey.clear();
    // The coroutine runs at once up to its first wait and sets m_busy on the way, so a second
    // click finds the form busy and returns above.
    fireAndForget(_submit(QPointer<AuthGate>(this)));
}

void AuthGate::requestSms()
{
    // A running countdown blocks another request here as well, whatever state the row's button is
    // in.
    if (m_busy || m_smsRow->cooldown() > 0 || m_disposed)
        return;
    const QString phone = m_smsRow->phone();
    if (!AuthState::looksCnPhone(phone)) {
        showError(QStringLiteral("auth.phone_invalid"));
        return;
    }
    m_error.clear();
    m_errorKey.clear();
    sync();
    // The purpose follows the mode: sign-up asks for a "register" code, sign-in for a "login" one.
    // The number is trimmed here, as _submit() does later, so both requests name the same phone.
    fireAndForget(_sendSms(QPointer<AuthGate>(this), m_auth, phone.trimmed(),
                           m_signUp ? QStringLiteral("register") : QStringLiteral("login")));
}

void AuthGate::openForgot()
{
    if (m_busy || m_disposed)
        return;
    QString identifier;
    if (m_usePhone) {
        identifier = m_smsRow->phone().trimmed();
    } else {
        identifier = m_idField->text().trimmed();
        // With an empty login, an address typed earlier on the sign-up form is offered instead;
        // its field keeps the text while hidden.
        if (identifier.isEmpty())
            identifier = m_emailField->text().trimmed();
    }
    m_forgotSheet = ForgotSheet::show(this, strings(), identifier, m_auth);
}

void AuthGate::openCountryPicker()
{
    if (m_disposed)
        return;
    const AppStrings s = strings();
    // The countries and texts are handed over as they are now. Later changes of language reach the
    // open sheet through sync().
    fireAndForget(_pickCountry(QPointer<AuthGate>(this), m_countries, s.t(QStringLiteral("auth.country")),
                               s.t(QStringLiteral("auth.search_country"))));
}

void AuthGate::chooseCountry(const JsonMap &entry)
{
    m_countryCode = SignUpMeta::textOf(entry.value(QStringLiteral("code")));
    m_countryLabel = CountrySheet::rowTitle(entry);
    // With SMS on offer the country decides the variant: picking "CN" on the e-mail form switches
    // to the phone, and picking another country switches back, even if the user had chosen the
    // phone by hand. The first step's fields change with it, and submitCheckKey() checks them
    // before anything is sent.
    if (m_smsEnabled) {
        const bool phone = *m_countryCode == QLatin1String("CN");
        if (phone != m_usePhone) {
            m_usePhone = phone;
            relayout(false);
        }
    }
    sync();
}

void AuthGate::toggleGenre(const QString &slug)
{
    // Removing works at any time, while a new genre is ignored once kMaxGenres are chosen.
    if (m_genres.contains(slug))
        m_genres.removeAll(slug);
    else if (m_genres.size() < kMaxGenres)
        m_genres.append(slug);
    sync();
}

void AuthGate::setTermsAccepted(bool accepted)
{
    m_termsAccepted = accepted;
    sync();
}

void AuthGate::openTerms()
{
    // The page's address is built from the API client's base, so without a client nothing opens.
    if (m_auth && m_auth->api())
        fireAndForget(openExternalUrl(m_auth->api()->base() + QStringLiteral("/terms")));
}

void AuthGate::openPrivacy()
{
    if (m_auth && m_auth->api())
        fireAndForget(openExternalUrl(m_auth->api()->base() + QStringLiteral("/privacy")));
}

// ---------------------------------------------------------------------------
// Asynchronous steps. Each checks that the gate is still shown before it
// touches it again.

QCoro::Task<> AuthGate::_loadMeta(QPointer<AuthGate> self, AppScope *scope, AuthState *auth, QString locale)
{
    ApiClient *api = scope->read<ApiClient>();
    JsonValue reply;
    try {
        reply = co_await api->get(QStringLiteral("/api/auth/signup-meta"));
    } catch (...) {
        // The form works without them: no SMS variant, no countries to pick.
        logSetAside(lcAccount(), "loading the sign-up options");
    }
    if (!stillShown(self))
        co_return;
    AuthGate *gate = self.data();
    // Tells that the request has ended, with or without a usable answer; m_metaLoaded further down
    // is set only after the options were read.
    gate->m_metaSettled = true;
    if (!reply.isMap()) {
        Q_EMIT gate->stateChanged();
        co_return;
    }
    const SignUpMeta meta = SignUpMeta::parse(reply.toMap(), locale);
    auth->setShareRegion(meta.sharePack);
    gate->m_countries = meta.countries;
    gate->m_genreOptions = meta.genres;
    // A country picked while the request was under way is kept; the suggested one only fills a
    // gap.
    if (!gate->m_countryCode && meta.initialCountry) {
        gate->m_countryCode = SignUpMeta::textOf(meta.initialCountry->value(QStringLiteral("code")));
        gate->m_countryLabel = CountrySheet::rowTitle(*meta.initialCountry);
    }
    gate->m_smsEnabled = meta.smsEnabled;
    // Has to come after the country is set, since it depends on it. With SMS on offer, "CN"
    // selects the phone even when phoneMode is false; without SMS the form stays on e-mail
    // whatever the country.
    gate->m_usePhone = meta.smsEnabled && (meta.phoneMode || gate->m_countryCode.value_or(QString()) == QLatin1String("CN"));
    gate->m_metaLoaded = true;
    gate->m_steps->setGenreOptions(gate->m_genreOptions);
    // The answer can add the phone link, the genres or the other variant, so the controls are
    // placed anew, without a fade because the user did not ask for a change.
    gate->relayout(false);
    gate->sync();
}

QCoro::Task<> AuthGate::_submit(QPointer<AuthGate> self)
{
    // Used without a test because submit() passes a live form and this part runs before the first
    // wait. After a wait only `self` may be used.
    AuthGate *gate = self.data();
    AppScope *scope = gate->m_scope;
    AuthState *auth = gate->m_auth;
    LocaleState *locale = scope->read<LocaleState>();
    // Kept now: the message after a sign-in appears there even when the
    // profile tab has replaced this form in the meantime.
    QPointer<SnackBarHost> host = SnackBarHost::of(gate);
    // Second choice for the message if the host found above is gone by then.
    QPointer<QWidget> window = gate->window();
    const AppStrings s = gate->strings();

    // Set before sync() so that the buttons are disabled and the busy state shows before the
    // request starts.
    gate->m_busy = true;
    gate->m_error.clear();
    gate->sync();

    // Everything the request needs is copied before the first wait: the form may be closed
    // meanwhile, and later edits must not mix with what is being sent.
    const bool signUp = gate->m_signUp;
    const bool usePhone = gate->m_usePhone;
    const QString code = gate->m_smsRow->code();
    const QString phoneText = gate->m_smsRow->phone();
    const QString phone = phoneText.trimmed();
    const QString name = gate->m_nameField->text().trimmed();
    const QString email = gate->m_emailField->text().trimmed();
    const QString username = gate->m_usernameField->text().trimmed();
    const QString identifier = gate->m_idField->text().trimmed();
    const QString password = gate->m_passwordField->text();
    const std::optional<QString> country = gate->m_countryCode;
    const QStringList genres = gate->m_genres;
    const bool terms = gate->m_termsAccepted;
    const QString stepOne = signUp ? gate->_stepOneCheck() : QString();
    const QString lang = locale->locale();

    try {
        if (signUp) {
            // The same rules as in submitCheckKey(), thrown as ApiException so that a failed rule
            // reaches the banner the way a refusal by the backend does.
            if (!stepOne.isEmpty())
                throw ApiException(stepOne);
            if (!country || country->isEmpty())
                throw ApiException(s.t(QStringLiteral("auth.pick_country")));
            if (!terms)
                throw ApiException(s.t(QStringLiteral("auth.accept_terms")));
            // A phone sign-up sends no e-mail, user name or password. In the other variant an
            // empty user name is sent as no value, not as an empty string.
            if (usePhone)
                co_await auth->registerWithSms(code, *country, name, lang, phone, genres);
            else
                co_await auth->registerAccount(*country, name, email, lang, password, genres,
                                               username.isEmpty() ? std::nullopt : std::optional<QString>(username));
        } else if (usePhone) {
            if (!AuthState::looksCnPhone(phoneText))
                throw ApiException(s.t(QStringLiteral("auth.phone_invalid")));
            // Codes shorter than four characters are turned down without asking the backend: "123"
            // fails and "1234" is sent.
            if (code.size() < 4)
                throw ApiException(s.t(QStringLiteral("auth.sms_required")));
            co_await auth->loginWithSms(phone, code, country, lang);
        } else {
            if (identifier.isEmpty())
                throw ApiException(s.t(QStringLiteral("auth.login_id")));
            if (password.isEmpty())
                throw ApiException(s.t(QStringLiteral("auth.enter_password")));
            co_await auth->login(identifier, password, lang);
        }
        // A form closed while the reply was on its way does nothing further.
        if (!stillShown(self))
            co_return;
        // Signed in (the account's palette and favourites have loaded): the
        // user is told. The profile tab may have swapped the form for the
        // signed-in view in the meantime (it does so as soon as the sign-in
        // is notified), so the message goes to the kept host.
        const QString message = s.t(signUp ? QStringLiteral("auth.welcome") : QStringLiteral("auth.signed_in"));
        // Only one of the two is used, so the message appears once; with both gone it is dropped
        // quietly.
        if (host)
            host->showMessage(message);
        else if (window)
            SnackBarHost::showText(window, message);
    } catch (...) {
        const QString text = formatApiError(std::current_exception());
        if (stillShown(self)) {
            if (auth->signedIn()) {
                // Signed in, but the account's details did not load: the
                // profile tab is about to replace the form, so the failure
                // is told where it stays visible.
                if (host)
                    host->showMessage(text);
                else if (window)
                    SnackBarHost::showText(window, text);
            } else {
                // submit() cleared m_errorKey, so sync() below leaves this text as it came and
                // does not replace it with a translation.
                self->m_error = text;
            }
        } else {
            logSetAside(lcAccount(), "signing in for a form that has closed");
        }
    }
    if (stillShown(self)) {
        // Reached after success and failure alike, so a form that stays open can be used again.
        // The error is revealed last, once sync() has put it into the banner.
        self->m_busy = false;
        self->sync();
        self->revealError();
    }
}

QCoro::Task<> AuthGate::_sendSms(QPointer<AuthGate> self, AuthState *auth, QString phone, QString purpose)
{
    try {
        co_await auth->sendSms(phone, purpose);
        if (!stillShown(self))
            co_return;
        // The countdown starts only after the backend has accepted the request, so a failed one
        // can be repeated at once.
        self->m_smsRow->startCooldown();
    } catch (...) {
        if (stillShown(self)) {
            self->m_error = formatApiError(std::current_exception());
            // Had a key been set by another action in the meantime, sync() would write its
            // translation over the backend's message.
            self->m_errorKey.clear();
            self->sync();
        } else {
            logSetAside(lcAccount(), "sending an SMS code for a form that has closed");
        }
    }
}

QCoro::Task<> AuthGate::_pickCountry(QPointer<AuthGate> self, QList<JsonMap> countries, QString title, QString hint)
{
    auto *sheet = new CountrySheet(std::move(countries), std::move(title), std::move(hint));
    // Remembered before the wait, so that sync() can give the open sheet new texts while the user
    // is choosing.
    self->m_countrySheet = sheet;
    sheet->setCurrentCode(self->m_countryCode.value_or(QString()));
    sheet->setCloseName(self->strings().t(QStringLiteral("common.close")));
    const std::optional<JsonMap> entry = co_await CountrySheet::pick(self.data(), sheet);
    // No entry means the sheet was closed without a choice, and the country picked before stays.
    if (entry && stillShown(self))
        self->chooseCountry(*entry);
}
