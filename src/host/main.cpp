/*
 * Starts the program and decides its exit code. A launch first tries to claim the single instance;
 * one that hands its files to a running copy returns before the engine or window is built. The
 * first instance builds the engine, window and delegate, wires them together, then starts the app
 * as a coroutine and enters the event loop.
 */
#include "ui/shell/app_main.h"
#include "app_delegate.h"
#include "main_host_window.h"
#include "media_controls_bridge.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/session_bus.h"
#include "single_instance.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

namespace {
bool g_startFailed = false;

void fail(const QString &reason)
{
    QTextStream(stderr) << "Calimora Music could not start: " << redactSecrets(reason) << '\n';
    g_startFailed = true;
    QCoreApplication::exit(1); // ignored before the event loop runs; main checks the flag
}

QCoro::Task<> start(Engine &engine)
{
    try {
        co_await appMain(engine);
    } catch (const std::exception &e) {
        fail(errorText(e));
    } catch (...) {
        fail(QStringLiteral("unknown error"));
    }
}
} // namespace

int main(int argc, char **argv)
{
    SessionBus::keepFromLaunching(); // no bus daemon of our own when the session has none
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Calimora"));
    QCoreApplication::setApplicationName(QStringLiteral("Calimora Music"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CLM_HOST_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("calimora-music"));
    // Closing the window hides it; the program ends with Quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // A running instance takes this launch's files and comes forward.
    const QStringList paths = SingleInstance::fileArguments(QCoreApplication::arguments(), QDir::currentPath());
    SingleInstance instance;
    switch (instance.claim(paths)) {
    case SingleInstance::Role::forwarded:
        return 0;
    case SingleInstance::Role::failed:
        QTextStream(stderr) << "Calimora Music is already running but did not answer\n";
        return 1;
    case SingleInstance::Role::first:
        break;
    }

    // Declared before the window and the delegate, which are built with a reference to it: locals
    // are destroyed in reverse order, so the engine outlives both.
    Engine engine;
    MainHostWindow window(engine);
    AppDelegate delegate(engine);
    delegate.onMiniPlayer = [] { MediaControlsBridge::shared().toggleMiniPanel(); };
    delegate.onStatusPopover = [] { MediaControlsBridge::shared().toggleStatusPopover(); };
    QObject::connect(&instance, &SingleInstance::pathsReceived, &delegate, &AppDelegate::openPaths);
    delegate.holdLaunchPaths(paths);
    delegate.applicationDidFinishLaunching();

    // The coroutine runs at once up to its first suspension, so an early failure has already set
    // the flag when the next line reads it. A later failure finds the loop running, and app.exec()
    // returns 1.
    start(engine);
    if (g_startFailed)
        return 1;
    return app.exec();
}
