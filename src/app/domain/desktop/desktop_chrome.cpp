#include "domain/desktop/desktop_chrome.h"

#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/method_channel.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QSystemTrayIcon>

namespace {
const QStringList kHotkeyOrder{QStringLiteral("toggle"), QStringLiteral("next"), QStringLiteral("previous"),
                               QStringLiteral("show"), QStringLiteral("mini")};
}

DesktopChrome::DesktopChrome(QObject *parent) : QObject(parent)
{
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    registerHotkey = [](const QString &) { return false; };
}

DesktopChrome::~DesktopChrome() = default;

DesktopChrome &DesktopChrome::instance()
{
    static DesktopChrome chrome;
    return chrome;
}

QCoro::Task<> DesktopChrome::init(Engine *engine, Action next, Action previous, Action toggle)
{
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

    try {
        co_await reloadHotkeys();
    } catch (...) {
        logSetAside(lcDesktop, "Registering the hotkeys");
    }
    m_initialised = true;
}

QCoro::Task<> DesktopChrome::runAction(QString name)
{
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
        if (m_window->isMinimized())
            m_window->showNormal();
        else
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
    m_registered.clear();
    // The first registration that fails stops the loop; those before it stay.
    for (const QString &name : kHotkeyOrder) {
        if (!m_actions.contains(name) || !registerHotkey || !registerHotkey(name))
            break;
        m_registered.append(name);
    }
    co_return;
}

bool DesktopChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == m_window.data()) {
        // Hiding without a tray would leave no way back to the window.
        if (trayAvailable && trayAvailable()) {
            event->ignore();
            onWindowClose();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
