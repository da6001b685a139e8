/*
 * Shows the host program's tray card or mini panel with made-up playback of real backend tracks.
 * Control runs through enter: it parses the tracks, attaches the shared MediaControlsBridge,
 * pushes one now-playing state, opens the window and polls until the cover has replaced the app
 * icon. shotWidget reads the windows back from the same bridge, so it has something to return only
 * after enter has opened one.
 */
#include "host_scenes.h"

#include "domain/models/track.h"
#include "media_controls_bridge.h"
#include "mini_panel.h"
#include "platform/errors.h"
#include "platform/messenger.h"
#include "platform/method_channel.h"
#include "platform/scheduler.h"
#include "status_bar_player_controller.h"
#include "status_popover.h"
#include "ui/player/play_tracks.h"

#include <QMainWindow>

#include <memory>

namespace HostScenes {
namespace {
constexpr qint64 kPollMs = 50;
constexpr qint64 kCoverWaitMs = 8000;
constexpr int kQueueLength = 8;

// A URL that starts with "http" is returned as it is. Anything else is appended to base with no
// separator, so one of the two has to bring the slash. A missing or empty URL gives an empty
// string.
QString absolute(const QString &base, const std::optional<QString> &url)
{
    if (!url || url->isEmpty())
        return QString();
    return url->startsWith(QLatin1String("http")) ? *url : base + *url;
}

QVariantMap nowPlaying(const QList<Track> &tracks, const QString &base)
{
    constexpr int current = 1;
    // The second track is the current one; with a single track, min(1, 0) picks index 0. An empty
    // list would give -1, which is why enter throws before it gets here.
    const Track &track = tracks.at(std::min<int>(current, int(tracks.size()) - 1));
    QVariantList queue;
    for (int i = 0; i < std::min<int>(kQueueLength, int(tracks.size())); ++i)
        queue.append(QVariantMap{{QStringLiteral("title"), tracks.at(i).title},
                                 {QStringLiteral("artist"), tracks.at(i).artistName},
                                 {QStringLiteral("active"), i == current}});
    // At least 215 seconds, so the fixed position of 83000 ms lies inside the track: 180 s becomes
    // 215000 ms, while 300 s stays 300000 ms.
    const qint64 durationMs = std::max<qint64>(track.durationSec, 215) * 1000;
    return {
        {QStringLiteral("title"), track.title},
        {QStringLiteral("artist"), track.artistName},
        {QStringLiteral("album"), track.albumTitle.value_or(QStringLiteral("Harbour Sessions"))},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("positionMs"), qint64(83000)},
        {QStringLiteral("playing"), true},
        {QStringLiteral("volume"), 0.7},
        {QStringLiteral("lyricLine"), QStringLiteral("and the harbour lights come on one by one")},
        {QStringLiteral("queue"), queue},
        {QStringLiteral("queueIndex"), qint64(current)},
        {QStringLiteral("artworkUrl"), absolute(base, track.coverUrl)},
        {QStringLiteral("hiRes"), true},
        {QStringLiteral("sampleRate"), qint64(96000)},
    };
}

// The bridge's channel: nothing answers it, nothing the app sends reaches it.
void attachBridge(QMainWindow *window)
{
    // Static, because the channel keeps a pointer to the messenger and both have to outlive this
    // call.
    static Messenger messenger;
    static const auto channel =
        std::make_shared<MethodChannel>(QStringLiteral("calimora/macos"), &messenger, Messenger::Side::Host);
    MediaControlsBridge::Settings settings;
    settings.suiteApplication = QStringLiteral("calimora-preview");
    settings.publishOnSessionBus = false;
    MediaControlsBridge::shared().configure(settings);
    MediaControlsBridge::shared().attach(channel, window);
}

QCoro::Task<> untilCover(std::function<bool()> shown)
{
    // The test comes before each delay, so a cover that is already there costs no wait. Otherwise
    // there are at most 8000 / 50 = 160 delays, and the check after the loop tells success from
    // running out of time.
    for (qint64 waited = 0; waited < kCoverWaitMs && !shown(); waited += kPollMs)
        co_await Scheduler::instance().delay(kPollMs);
    if (!shown())
        throw StateError(QStringLiteral("the cover did not arrive"));
}
} // namespace

QStringList names()
{
    return {QStringLiteral("status-popover"), QStringLiteral("mini-panel")};
}

QCoro::Task<> enter(QMainWindow *window, QString scene, JsonList maps, QString base)
{
    const QList<Track> tracks = playableTracksFromMaps(maps);
    if (tracks.isEmpty())
        throw StateError(QStringLiteral("the backend lists no playable tracks"));
    attachBridge(window);
    MediaControlsBridge &bridge = MediaControlsBridge::shared();
    bridge.applyNowPlaying(nowPlaying(tracks, base));
    if (scene == QLatin1String("status-popover")) {
        StatusBarPlayerController *tray = bridge.statusBar();
        tray->showPopover();
        QCoro::Task<> waiting = untilCover([tray] { return tray->popover() && !tray->popover()->showsAppIcon(); });
        co_await std::move(waiting);
    } else {
        bridge.showMiniPanel();
        QCoro::Task<> waiting =
            untilCover([] { return MediaControlsBridge::shared().miniPanel() && !MediaControlsBridge::shared().miniPanel()->showsAppIcon(); });
        co_await std::move(waiting);
    }
}

// Gives null while the asked window does not exist yet, as well as for unknown scene names.
QWidget *shotWidget(const QString &scene)
{
    MediaControlsBridge &bridge = MediaControlsBridge::shared();
    if (scene == QLatin1String("status-popover"))
        return bridge.statusBar() ? bridge.statusBar()->popover() : nullptr;
    if (scene == QLatin1String("mini-panel"))
        return bridge.miniPanel();
    return nullptr;
}

} // namespace HostScenes
