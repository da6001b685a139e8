/*
 * Keeps the display awake through the session bus's screen saver service, using asynchronous
 * calls. inhibit() asks for a cookie, and release() or the destructor hands it back. The wish
 * (m_wanted), the call under way (m_pending) and the cookie held (m_cookie) are tracked apart,
 * because release() can come before the reply. Without a connected bus the wish is still recorded,
 * but no call is sent.
 */
#include "platform/screen_saver_inhibitor.h"

#include "platform/log.h"
#include "platform/session_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QString appName, QObject *parent)
    : QObject(parent), m_appName(std::move(appName))
{
    if (SessionBus::available()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            m_bus = bus;
    }
    if (!m_bus)
        qCDebug(lcPlatform) << "No session bus: the display is not kept awake";
}

ScreenSaverInhibitor::ScreenSaverInhibitor(const QDBusConnection &bus, QString appName, QObject *parent)
    : QObject(parent), m_appName(std::move(appName))
{
    if (bus.isConnected())
        m_bus = bus;
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (m_cookie)
        unInhibit(*m_cookie);
}

void ScreenSaverInhibitor::inhibit(const QString &reason)
{
    if (m_wanted)
        return;
    m_wanted = true;
    // A call still under way serves this wish too: after inhibit(), release(), inhibit(), the
    // first reply finds m_wanted true and its cookie is kept, with the first call's reason.
    if (!m_bus || m_pending || m_cookie)
        return;
    m_pending = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << m_appName << reason;
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared on failure as well; m_wanted stays true then, so a new attempt needs release()
        // before inhibit().
        m_pending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCDebug(lcPlatform) << "Keeping the display awake failed:" << reply.error().name();
            return;
        }
        const uint cookie = reply.value();
        if (!m_wanted) {
            // Released while the call was on its way.
            unInhibit(cookie);
            return;
        }
        m_cookie = cookie;
        Q_EMIT cookieChanged();
    });
}

void ScreenSaverInhibitor::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    if (m_cookie) {
        const uint cookie = *m_cookie;
        // Emptied before the signal, so slots of cookieChanged() run with no cookie held.
        m_cookie.reset();
        unInhibit(cookie);
        Q_EMIT cookieChanged();
    }
}

void ScreenSaverInhibitor::unInhibit(uint cookie)
{
    if (!m_bus)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    m_bus->asyncCall(call);
}
