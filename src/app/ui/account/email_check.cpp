/*
 * Asks the backend, after a pause in typing, whether an address is free, and keeps the verdict as
 * a flag and a note key. Each edit cancels the planned check and clears the old verdict first. The
 * reply is matched against the current text before it is stored and announced.
 */
#include "ui/account/email_check.h"

#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "ui/kit/navigator.h"

#include <QWidget>

EmailCheck::EmailCheck(AuthState *auth, QWidget *form) : QObject(form), m_auth(auth), m_form(form) {}

void EmailCheck::setText(const QString &text)
{
    m_timer.cancel();
    m_taken = false;
    m_noteKey.clear();
    m_current = text.trimmed().toLower();
    if (m_stopped || !AuthState::looksEmail(m_current))
        return;
    // The callback holds a guarded pointer and copies, since this object may be gone when the
    // timer fires or the reply arrives.
    QPointer<EmailCheck> self(this);
    AuthState *auth = m_auth;
    const QString checked = m_current;
    m_timer = Scheduler::instance().singleShot(kDelayMs, [self, auth, checked]() { fireAndForget(run(self, auth, checked)); });
}

void EmailCheck::stop()
{
    m_stopped = true;
    m_timer.cancel();
}

bool EmailCheck::live() const { return !m_stopped && m_form && Navigator::isShown(m_form.data()); }

QCoro::Task<> EmailCheck::run(QPointer<EmailCheck> self, AuthState *auth, QString checked)
{
    try {
        const JsonMap reply = co_await auth->checkEmail(checked);
        if (!self || !self->live() || self->m_current != checked)
            co_return; // an answer for text that has changed since
        const bool available = reply.value(QStringLiteral("available")).isTrue();
        self->m_taken = !available;
        self->m_noteKey = available ? QStringLiteral("auth.email_ok") : QStringLiteral("auth.email_taken");
        Q_EMIT self->changed();
    } catch (...) {
        // No note; the registration's own reply decides.
        logSetAside(lcAccount(), "checking whether the e-mail address is free");
    }
}
