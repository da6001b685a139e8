/*
 * Creates the inputs of the sign-in and sign-up form, hidden at first, and gathers their changes
 * into the one signal edited(). The owner is expected to answer it with relabel(), which writes
 * labels, password visibility and error notes again from the current texts. stepOneCheckKey()
 * reads the same fields and names a failing rule by its string key, so the owner can translate it
 * later.
 */
#include "ui/account/auth_fields.h"

#include "state/auth_state.h"
#include "ui/account/email_check.h"
#include "ui/account/sms_code_row.h"
#include "ui/kit/clm_colors.h"
#include "ui/widgets/form_field.h"

#include <QLineEdit>

AuthFields::AuthFields(AuthState *auth, QWidget *form, QWidget *body) : QObject(body)
{
    auto field = [body](const char *name, Icons::Name icon) {
        auto *f = new FormField(body);
        f->edit()->setObjectName(QString::fromLatin1(name));
        f->setIcon(icon);
        f->hide();
        return f;
    };
    m_login = field("loginId", Icons::Mail);
    m_login->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = field("password", Icons::Lock);
    m_password->setObscurable(true);
    m_name = field("fullName", Icons::Badge);
    m_email = field("signupEmail", Icons::Mail);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_username = field("username", Icons::AlternateEmail);
    m_confirm = field("confirmPassword", Icons::Lock);
    m_confirm->setObscurable(true);
    m_sms = new SmsCodeRow(body);
    m_sms->hide();

    // Only the flag changes here; the field follows when the owner answers edited() with
    // relabel(), which calls setObscured().
    connect(m_password, &FormField::toggleRequested, this, [this]() {
        m_showPassword = !m_showPassword;
        Q_EMIT edited();
    });
    connect(m_confirm, &FormField::toggleRequested, this, [this]() {
        m_showConfirm = !m_showConfirm;
        Q_EMIT edited();
    });
    // The login and user name are left out because relabel() writes nothing that depends on their
    // text. The e-mail field is connected separately below.
    for (FormField *f : {m_password, m_confirm, m_name})
        connect(f, &FormField::textChanged, this, &AuthFields::edited);
    m_emailCheck = new EmailCheck(auth, form);
    connect(m_email, &FormField::textChanged, this, [this](const QString &text) {
        // The check gets the text before edited() goes out, so that relabel() reads its state for
        // the new address and not for the previous one.
        m_emailCheck->setText(text);
        Q_EMIT edited();
    });
    connect(m_emailCheck, &EmailCheck::changed, this, &AuthFields::edited);
}

QList<QWidget *> AuthFields::widgets() const
{
    return {m_login, m_password, m_name, m_email, m_username, m_confirm, m_sms};
}

// Two empty fields match as well, which is why stepOneCheckKey() tests the length first.
bool AuthFields::passwordsMatch() const { return m_password->text() == m_confirm->text(); }

QString AuthFields::stepOneCheckKey(bool usePhone) const
{
    if (m_name->text().trimmed().isEmpty())
        return QStringLiteral("auth.name_required");
    // With a phone, the row's own rules decide and the e-mail and password rules below do not
    // apply.
    if (usePhone)
        return m_sms->checkKey();
    if (!AuthState::looksEmail(m_email->text().trimmed()))
        return QStringLiteral("auth.email_invalid");
    if (m_emailCheck->taken())
        return QStringLiteral("auth.email_taken");
    // The password is measured untrimmed, so spaces count towards its length.
    if (m_password->text().size() < AuthState::kMinPasswordLength)
        return QStringLiteral("auth.password_short");
    if (!passwordsMatch())
        return QStringLiteral("auth.passwords_mismatch");
    return QString();
}

void AuthFields::relabel(const AppStrings &s, bool busy)
{
    auto t = [&s](const char *key) { return s.t(QString::fromLatin1(key)); };
    m_login->setLabel(t("auth.login_id"));
    m_password->setLabel(t("profile.password"));
    m_password->setToggleTips(t("auth.show_password"), t("auth.hide_password"));
    m_password->setObscured(!m_showPassword);
    m_confirm->setLabel(t("auth.confirm_password"));
    m_confirm->setToggleTips(t("auth.show_password"), t("auth.hide_password"));
    m_confirm->setObscured(!m_showConfirm);
    // Live: the mismatch shows and goes as either password is typed.
    m_confirm->setErrorText(!m_confirm->text().isEmpty() && !passwordsMatch() ? t("auth.passwords_mismatch")
                                                                              : QString());
    m_name->setLabel(t("auth.full_name"));
    m_email->setLabel(t("auth.email"));
    // A taken address shows as an error and blanks the supporting note, so the two are not shown
    // together.
    const bool taken = m_emailCheck->taken();
    const QString note = m_emailCheck->noteKey().isEmpty() ? QString() : s.t(m_emailCheck->noteKey());
    m_email->setErrorText(taken ? t("auth.email_taken") : QString());
    m_email->setSupportingText(taken ? QString() : note, ClmColors::play);
    m_username->setLabel(t("auth.username_optional"));
    m_username->setSupportingText(t("auth.username_hint"));
    m_sms->setStrings(s);
    m_sms->setBusy(busy);
}

void AuthFields::stop()
{
    m_emailCheck->stop();
    m_sms->stop();
}
