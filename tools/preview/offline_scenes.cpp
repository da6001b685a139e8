#include "offline_scenes.h"

#include "preview_support.h"

#include "platform/fire_and_forget.h"
#include "state/offline_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/offline_screen.h"
#include "ui/player/play_tracks.h"
#include "ui/shell/app_shell.h"

#include <QPointer>

namespace OfflineScenes {
namespace {
using namespace PreviewSupport;

// Signs in, starts the offline state and caches one full copy and one intro
// clip of the backend's first tracks; gives those tracks.
QCoro::Task<QList<Track>> cacheTwoTracks(QPointer<OfflineState> state, int needed)
{
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    const JsonList maps = co_await backendTrackMaps();
    const QList<Track> tracks = playableTracksFromMaps(maps);
    if (!state || tracks.size() < needed)
        throw StateError(QStringLiteral("the offline scenes need the cache and %1 backend tracks").arg(needed));
    {
        QCoro::Task<> starting = state->bootstrap();
        co_await std::move(starting);
    }
    {
        QCoro::Task<> full = state->cacheTrack(tracks.at(0), true, true);
        co_await std::move(full);
    }
    {
        QCoro::Task<> intro = state->cacheTrack(tracks.at(1), false, true);
        co_await std::move(intro);
    }
    co_return tracks;
}

QCoro::Task<> offline(AppShell *shell, bool atList)
{
    QPointer<AppShell> guard(shell);
    QPointer<OfflineState> state = scoped<OfflineState>();
    QCoro::Task<QList<Track>> caching = cacheTwoTracks(state, 3);
    const QList<Track> tracks = co_await std::move(caching);
    if (!state)
        throw StateError(QStringLiteral("the offline state went away"));
    // A download that finishes and stays in the queue.
    state->queueDownload({tracks.at(2)});
    {
        QCoro::Task<> check = require([state]() {
            return !state || (!state->downloadTasks().isEmpty() && state->activeDownloads() == 0);
        }, 10000, QStringLiteral("the download did not end"));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<OfflineScreen> screen(new OfflineScreen());
    fireAndForget(guard->navigator()->push(screen));
    co_await later(2 * kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the offline page closed"));
    if (atList && !screen->entries().isEmpty()) {
        // The cached tracks, one of them selected.
        screen->setSelecting(true);
        screen->toggleSelected(screen->entries().first().id);
        screen->list()->scrollToRow(screen->list()->rowCount() - 1);
        co_await later(kSettleMs);
    }
}

// Two copies of the app on one machine share their caches: "mesh-share"
// caches two tracks and switches the mesh on (it runs on, unshot, beside
// the other); "mesh-pull" switches its own mesh on, waits to hear the first,
// pulls its first offer and shows the offline page. scripts/screenshots
// gives each pair ports of its own and the loopback broadcast address.
QCoro::Task<> switchMeshOn(QPointer<OfflineState> state)
{
    {
        QCoro::Task<> on = state->toggleMesh(true);
        co_await std::move(on);
    }
    if (!state || !state->meshOn())
        throw StateError(QStringLiteral("the mesh did not start: ") + (state ? state->status().value_or(QString()) : QString()));
}

QCoro::Task<> meshShare(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    QPointer<OfflineState> state = scoped<OfflineState>();
    {
        QCoro::Task<QList<Track>> caching = cacheTwoTracks(state, 2);
        co_await std::move(caching);
    }
    if (!state)
        throw StateError(QStringLiteral("the offline state went away"));
    {
        QCoro::Task<> on = switchMeshOn(state);
        co_await std::move(on);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    fireAndForget(guard->navigator()->push(new OfflineScreen()));
    co_await later(kSettleMs);
}

QCoro::Task<> meshPull(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    QPointer<OfflineState> state = scoped<OfflineState>();
    if (!state)
        throw StateError(QStringLiteral("the mesh scene needs the cache"));
    {
        QCoro::Task<> starting = state->bootstrap();
        co_await std::move(starting);
    }
    {
        QCoro::Task<> on = switchMeshOn(state);
        co_await std::move(on);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<OfflineScreen> screen(new OfflineScreen());
    fireAndForget(guard->navigator()->push(screen));
    {
        QCoro::Task<> heard = require([state]() {
            return !state || (!state->meshPeers().isEmpty() && !state->meshPeers().first().tracks.isEmpty());
        }, 30000, QStringLiteral("no other copy of the app was heard"));
        co_await std::move(heard);
    }
    if (!state)
        throw StateError(QStringLiteral("the offline state went away"));
    const MeshPeer peer = state->meshPeers().first();
    {
        QCoro::Task<> pull = state->pullFromPeer(peer, peer.tracks.first());
        co_await std::move(pull);
    }
    if (!state || state->entries().isEmpty())
        throw StateError(QStringLiteral("the pull stored nothing: ") + (state ? state->status().value_or(QString()) : QString()));
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the offline page closed"));
    // Down to the mesh card, the peer and the pulled track.
    screen->list()->scrollToRow(screen->list()->rowCount() - 1);
    co_await later(kSettleMs);
}
} // namespace

QStringList names()
{
    return QStringList{QStringLiteral("offline"), QStringLiteral("offline-list"), QStringLiteral("mesh-share"), QStringLiteral("mesh-pull")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("offline"))
        co_await offline(shell, false);
    else if (scene == QLatin1String("offline-list"))
        co_await offline(shell, true);
    else if (scene == QLatin1String("mesh-share"))
        co_await meshShare(shell);
    else if (scene == QLatin1String("mesh-pull"))
        co_await meshPull(shell);
    else
        throw StateError(QStringLiteral("no offline scene ") + scene);
}

} // namespace OfflineScenes
