#include "listening_scenes.h"

#include "preview_support.h"

#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/listening/karaoke_stem_screen.h"
#include "ui/player/play_tracks.h"
#include "ui/shell/app_shell.h"
#include "platform/fire_and_forget.h"

#include <QPointer>

namespace ListeningScenes {
namespace {
using namespace PreviewSupport;

// Plays the backend's tracks, then shows the karaoke page with the playing
// track's stems made and a score running.
QCoro::Task<> enterKaraoke(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    PlayerState *player = scoped<PlayerState>();
    const JsonList maps = co_await backendTrackMaps();
    QCoro::Task<> playing = player->playQueue(playableTracksFromMaps(maps), QStringLiteral("Preview"));
    co_await std::move(playing);
    if (!guard || !player->nowPlaying())
        throw StateError(QStringLiteral("nothing plays"));
    const qint64 id = player->nowPlaying()->track.id;
    QPointer<KaraokeStemScreen> screen(new KaraokeStemScreen());
    fireAndForget(guard->navigator()->push(screen));
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the karaoke page closed"));
    // The job moves on with each look at the stems; look until they are made.
    co_await screen->enqueueStems(id);
    for (int i = 0; i < 6 && screen && screen->status() != QLatin1String("ready"); ++i) {
        QCoro::Task<> refreshing = screen->refreshRemoteStems(id);
        co_await std::move(refreshing);
    }
    if (!screen || screen->status() != QLatin1String("ready"))
        throw StateError(QStringLiteral("the stems did not become ready"));
    screen->startScore();
    co_await later(2 * kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the karaoke page closed"));
}
} // namespace

QStringList names()
{
    return {QStringLiteral("karaoke")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("karaoke")) {
        co_await enterKaraoke(shell);
        co_return;
    }
    throw StateError(QStringLiteral("no listening scene ") + scene);
}

} // namespace ListeningScenes
