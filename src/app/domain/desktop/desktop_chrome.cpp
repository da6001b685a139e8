/*
 * Keeps the app within reach when its window is out of sight: the close button hides or minimises
 * the window, and system-wide hotkeys run named actions. init fills m_actions, installs the event
 * filter and starts reloadHotkeys, which obtains a service, releases the old keys, loads the
 * assignments and registers them. A key press then goes through the request's onKeyDown to
 * runAction, which finds the action by name. m_report holds the outcome of the registration and
 * also helps decide whether closing may hide the window.
 */
#include "domain/desktop/desktop_chrome.h"

#include "domain/desktop/desktop_hotkey_prefs.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/status_item_presence.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>

namespace {
// What the desktop may show beside each hotkey.
QString actionDescription(const QString &action)
{
    if (action == QLatin1String("toggle"))
        return QStringLiteral("Play / Pause");
    if (action == QLatin1String("next"))
        return QStringLiteral("Next");
    if (action == QLatin1String("previous"))
        return QStringLiteral("Previous");
    if (action == QLatin1String("show"))
        return QStringLiteral("Show window");
    if (action == QLatin1String("mini"))
        return QStringLiteral("Mini player");
    return action;
}
} // namespace

DesktopChrome::DesktopChrome(QObject *parent) : QObject(parent)
{
    // Only an icon the tray really shows can bring the window back.
    trayAvailable = [] { return StatusItemPresence::shown(); };
    // Evaluated at each close, so it follows the current report. While a reload has cleared the
    // report and not yet registered `show`, only the tray can allow hiding.
    canHideOnClose = [this] {
        return (trayAvailable && trayAvailable()) || m_report.registered.contains(QStringLiteral("show"));
    };
    // The process-wide chrome outlives the application object: its service
    // (an X connection, a bus session) is released while the event loop and
    // the bus still exist.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_service.reset(); });
}

DesktopChrome::~DesktopChrome() = default;

DesktopChrome &DesktopChrome::instance()
{
    // Built on the first call. The quit handler is connected only if the application object exists
    // by then.
    static DesktopChrome chrome;
    return chrome;
}

void DesktopChrome::setHotkeyService(std::unique_ptr<GlobalHotkeyService> service)
{
    m_service = std::move(service);
    // The old report speaks of keys held by the former service, so it goes together with it.
    m_report = HotkeyReport{};
    if (m_service)
        m_report.service = m_service->name();
}

QCoro::Task<> DesktopChrome::init(Engine *engine, Action next, Action previous, Action toggle)
{
    // A second call changes nothing, even with other actions or another engine.
    if (m_initialised)
        co_return;
    m_engine = engine;
    m_actions.insert(QStringLiteral("next"), std::move(next));
    m_actions.insert(QStringLiteral("previous"), std::move(previous));
    m_actions.insert(QStringLiteral("toggle"), std::move(toggle));
    m_actions.insert(QStringLiteral("show"), [this]() { return showWindow(); });
    m_actions.insert(QStringLiteral("mini"), [this]() { return toggleMiniPlayer(); });

    // Take over the close button.
    QMainWindow *window = engine ? engine->window() : nullptr;
    if (!window)
        throw StateError(QStringLiteral("There is no main window to keep open"));
    m_window = window;
    window->installEventFilter(this);

    // Not awaited: init can finish before the keys are registered, and hotkeysReloaded tells when
    // they are. startHotkeys catches what reloadHotkeys throws.
    fireAndForget(startHotkeys());
    // Set last, so that an init which failed for want of a window can be repeated.
    m_initialised = true;
}

QCoro::Task<> DesktopChrome::startHotkeys()
{
    try {
        co_await reloadHotkeys();
    } catch (...) {
        logSetAside(lcDesktop, "Registering the hotkeys");
    }
}

QCoro::Task<> DesktopChrome::ensureService()
{
    if (m_service)
        co_return;
    // The chrome may be destroyed during the wait. A service set in the meantime through
    // setHotkeyService is kept, and the one chosen here is dropped.
    QPointer<DesktopChrome> self(this);
    std::unique_ptr<GlobalHotkeyService> chosen = co_await GlobalHotkeyService::forSession();
    if (self && !m_service)
        setHotkeyService(std::move(chosen));
}

QCoro::Task<> DesktopChrome::runAction(QString name)
{
    // A copy, so the action outlives the wait below even if the map changes. An unknown name gives
    // an empty one.
    const Action action = m_actions.value(name);
    if (!action)
        co_return;
    try {
        co_await action();
    } catch (...) {
        // A hotkey's action never fails to the desktop.
        logSetAside(lcDesktop, "A hotkey action");
    }
}

QCoro::Task<> DesktopChrome::showWindow()
{
    if (m_window) {
        // Clears the minimised bit alone, so a maximised window comes back maximised.
        if (m_window->isMinimized())
            m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    co_return;
}

QCoro::Task<> DesktopChrome::toggleMiniPlayer()
{
    if (!m_engine)
        co_return;
    MethodChannel channel(QStringLiteral("calimora/macos"), m_engine->messenger(), Messenger::Side::App);
    try {
        co_await channel.invokeMethod(QStringLiteral("toggleMiniPlayer"));
    } catch (...) {
        // No host, or the host refused: nothing to do.
        logSetAside(lcDesktop, "Toggling the mini player");
    }
}

void DesktopChrome::onWindowClose()
{
    if (m_window)
        m_window->hide();
}

QCoro::Task<> DesktopChrome::reloadHotkeys()
{
    QPointer<DesktopChrome> self(this);
    // Each reload takes the next number and compares it after every wait. If reload 2 starts while
    // reload 1 is waiting, reload 1 returns at its next check without touching the report or
    // sending the signal. The lambda tests `self` first, because the counter is gone once the
    // chrome is.
    const int reload = ++m_reloads;
    // A newer reload (or the chrome's end) takes over from this one.
    auto superseded = [&self, reload]() { return !self || self->m_reloads != reload; };

    co_await ensureService();
    if (superseded())
        co_return;
    m_report = HotkeyReport{};
    m_report.service = m_service ? m_service->name() : QString();
    if (!m_service) {
        // Having no service still ends the reload properly, so listeners get their signal and a
        // reason.
        m_report.failure = QStringLiteral("No hotkey service");
        m_report.finished = true;
        Q_EMIT hotkeysReloaded();
        co_return;
    }

    // The old keys go first, so that a combination moved from one action to another is free when
    // it is registered again.
    co_await m_service->unregisterAll();
    if (superseded())
        co_return;
    const HotkeyAssignments assignments = co_await DesktopHotkeyPrefs::load();
    if (superseded())
        co_return;

    const QStringList &known = DesktopHotkeyPrefs::actionNames();
    QStringList names;
    QList<HotkeyRequest> requests;
    for (const auto &[name, hotkey] : assignments.entries()) {
        // A name that is not known or has no action is only noted; the remaining entries still get
        // registered.
        if (!known.contains(name) || !m_actions.contains(name)) {
            m_report.skipped.append(name);
            continue;
        }
        HotkeyRequest request;
        request.hotkey = hotkey;
        request.description = actionDescription(name);
        // Holds a guarded pointer and the name, not the action itself: a press after the chrome's
        // end does nothing, and the action is looked up at the time of the press.
        request.onKeyDown = [self, action = name]() {
            if (self)
                fireAndForget(self->runAction(action));
        };
        // Both lists grow together and skip the same entries, so that results[i] below can be
        // matched with names[i].
        names.append(name);
        requests.append(std::move(request));
    }
    const QList<HotkeyRegistration> results = co_await m_service->registerInOrder(std::move(requests));
    if (superseded())
        co_return;
    // The first failure stops the loop; the hotkeys before it stay.
    for (qsizetype i = 0; i < results.size() && i < names.size(); ++i) {
        // If `next` succeeds and `toggle` fails, `registered` holds `next` alone, `failedAction`
        // is `toggle`, and later names appear in neither.
        if (!results[i].ok) {
            qCDebug(lcDesktop) << "Global hotkey for" << names[i] << "not registered:" << results[i].reason;
            m_report.failedAction = names[i];
            m_report.failure = results[i].reason;
            break;
        }
        m_report.registered.append(names[i]);
    }
    // Set before the signal, so that listeners read a complete report.
    m_report.finished = true;
    Q_EMIT hotkeysReloaded();
}

bool DesktopChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == m_window.data()) {
        // Ignoring the event tells Qt that the close was refused, and returning true below keeps
        // it from the window's own handler.
        event->ignore();
        // Hiding with no tray and no `show` hotkey would leave no way back to
        // the window: minimise it instead.
        if (canHideOnClose && canHideOnClose())
            onWindowClose();
        else
            m_window->showMinimized();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
