/*
 * Registers hotkeys one at a time for services without a batch step of their own, and picks the
 * service for the session. The choice falls through from portal to X11 to a null service, so
 * callers get an object in every case.
 */
#include "domain/desktop/global_hotkey_service.h"

#include "domain/desktop/portal_hotkey_service.h"
#include "domain/desktop/x11_hotkey_service.h"
#include "platform/log.h"
#include "platform/session_bus.h"

#include <QDBusConnection>
#include <QPointer>

QCoro::Task<QList<HotkeyRegistration>> GlobalHotkeyService::registerInOrder(QList<HotkeyRequest> requests)
{
    // The service may be destroyed while a registration is awaited; the guard ends the loop before
    // another member call.
    QPointer<GlobalHotkeyService> self(this);
    QList<HotkeyRegistration> results;
    for (HotkeyRequest &request : requests) {
        const HotkeyRegistration result = co_await registerHotkey(request.hotkey, std::move(request.onKeyDown));
        results.append(result);
        // The result is appended before this check, so a failure is still reported as the last
        // entry.
        if (!self || !result.ok)
            break;
    }
    co_return results;
}

QCoro::Task<std::unique_ptr<GlobalHotkeyService>> GlobalHotkeyService::forSession()
{
    const QString choice = qEnvironmentVariable("CLM_GLOBAL_HOTKEYS").trimmed().toLower();
    if (choice == QLatin1String("none"))
        co_return std::make_unique<NullHotkeyService>(QStringLiteral("Global hotkeys are turned off (CLM_GLOBAL_HOTKEYS=none)"));

    // An empty choice tries both services in turn. A named one skips the other, and an
    // unrecognised value skips both and reaches the null service.
    if (choice.isEmpty() || choice == QLatin1String("portal")) {
        // Never let the bus library start a bus daemon of its own.
        if (SessionBus::available()) {
            try {
                if (auto portal = co_await PortalHotkeyService::connect(QDBusConnection::sessionBus())) {
                    qCInfo(lcDesktop) << "Global hotkeys through the desktop portal";
                    co_return std::move(portal);
                }
            } catch (...) {
                // An error here is logged and set aside, so X11 still gets its turn when no choice
                // was made.
                logSetAside(lcDesktop, "Asking the session bus for the shortcuts portal");
            }
        }
    }
    if (choice.isEmpty() || choice == QLatin1String("x11")) {
        if (auto x11 = X11HotkeyService::connect()) {
            qCInfo(lcDesktop) << "Global hotkeys through X11 key grabs";
            co_return std::move(x11);
        }
    }
    co_return std::make_unique<NullHotkeyService>(
        QStringLiteral("No global hotkey service: the session bus offers no GlobalShortcuts portal "
                       "and no X display can be reached"));
}
