/*
 * Opens the cast sheet over the Local tab with made-up scan results. The sheet's discover and
 * connect hooks are replaced before it is shown, so what it finds is decided here and not by the
 * network. The scene name only chooses between a scan that never finishes and one that returns the
 * sample renderers.
 */
#include "devices_scenes.h"

#include "media_fixtures.h"
#include "preview_support.h"

#include "domain/cast/cast_session.h"
#include "platform/fire_and_forget.h"
#include "ui/devices/cast_sheet.h"
#include "ui/shell/app_shell.h"

#include <QDir>
#include <QStandardPaths>

namespace DevicesScenes {
namespace {
using namespace PreviewSupport;

// Renderers as a home network might have them.
QList<CastDevice> sampleDevices()
{
    return {
        CastDevice{QStringLiteral("Living Room Soundbar (Denon HEOS)"), QStringLiteral("192.168.1.23"), 49152, CastDevice::kDlna,
                   QStringLiteral("http://192.168.1.23:49152/description.xml")},
        CastDevice{QStringLiteral("Samsung QE55 Bedroom TV"), QStringLiteral("192.168.1.47"), 9197, CastDevice::kDlna,
                   QStringLiteral("http://192.168.1.47:9197/dmr")},
        CastDevice{QStringLiteral("Kitchen Nest Hub"), QStringLiteral("192.168.1.61"), 8009, CastDevice::kChromecast,
                   QStringLiteral("http://192.168.1.61:8008/ssdp/device-desc.xml")},
    };
}

// A scan that never ends: the sheet keeps its spinner.
QCoro::Task<QList<CastDevice>> endlessScan()
{
    while (true)
        co_await later(60'000);
}

// The short delay makes the result arrive asynchronously, as that of a real scan would.
QCoro::Task<QList<CastDevice>> quickScan()
{
    co_await later(200);
    co_return sampleDevices();
}
} // namespace

QCoro::Task<> enterCast(AppShell *shell, QString scene)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kLocalTab);
        co_await std::move(opening);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));

    // Only the scanning scene gets the endless scan; any other name that reaches this point gets
    // the sample devices after 200 ms.
    CastSheet::hooks().discover = scene == QLatin1String("cast-sheet-scanning") ? std::function(endlessScan) : std::function(quickScan);
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of being held in the task until that is
    // awaited.
    CastSheet::hooks().connect = [](CastDevice) -> QCoro::Task<std::unique_ptr<CastSession>> {
        throw StateError(QStringLiteral("the preview casts nowhere"));
        co_return std::unique_ptr<CastSession>();
    };

    // A generated tone stands for the file the local player plays.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Preview media");
    // The folder has to exist before the tone is written into it. An empty path back from tone()
    // means that no file was made.
    QDir().mkpath(dir);
    const QString path = MediaFixtures::tone(dir, QStringLiteral("04 Night Bus Home.mp3"), 30);
    if (path.isEmpty())
        throw StateError(QStringLiteral("the cast scene's tone was not made"));
    // Showing the sheet is not awaited, so the code below can look for it in the window while it
    // is open.
    fireAndForget(CastSheet::show(guard->currentScreen(), path, QStringLiteral("Night Bus Home — The Quiet Hours")));

    QCoro::Task<> shown = require([guard]() { return !guard || guard->window()->findChild<CastSheet *>(); }, 3000,
                                  QStringLiteral("the cast sheet did not open"));
    co_await std::move(shown);
    co_await later(kSettleMs);
}

} // namespace DevicesScenes
