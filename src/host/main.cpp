#include "ui/shell/app_main.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/session_bus.h"

#include <QApplication>
#include <QMainWindow>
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

    Engine engine;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Calimora Music"));
    window.resize(1280, 800);
    engine.setWindow(&window);

    start(engine);
    if (g_startFailed)
        return 1;
    return app.exec();
}
