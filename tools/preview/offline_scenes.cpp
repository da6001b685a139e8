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

QCoro::Task<> offline(AppShell *shell, bool atList)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    const JsonList maps = co_await backendTrackMaps();
    const QList<Track> tracks = playableTracksFromMaps(maps);
    QPointer<OfflineState> state = scoped<OfflineState>();
    if (!state || tracks.size() < 3)
        throw StateError(QStringLiteral("the offline scene needs the cache and three backend tracks"));
    {
        QCoro::Task<> starting = state->bootstrap();
        co_await std::move(starting);
    }
    // One full copy and one intro clip in the cache.
    {
        QCoro::Task<> full = state->cacheTrack(tracks.at(0), true, true);
        co_await std::move(full);
    }
    {
        QCoro::Task<> intro = state->cacheTrack(tracks.at(1), false, true);
        co_await std::move(intro);
    }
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
} // namespace

QStringList names() { return QStringList{QStringLiteral("offline"), QStringLiteral("offline-list")}; }

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("offline"))
        co_await offline(shell, false);
    else if (scene == QLatin1String("offline-list"))
        co_await offline(shell, true);
    else
        throw StateError(QStringLiteral("no offline scene ") + scene);
}

} // namespace OfflineScenes
