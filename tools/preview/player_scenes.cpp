/*
 * Shows the full-screen player and what opens over it while the backend's tracks play. enter()
 * first runs openPlaying(), which queues the tracks and pushes the player screen, then moves a
 * pager, calls one of the player's hooks or opens a sheet, depending on the scene. Both hold the
 * screen by QPointer, as it can be closed and deleted during a pause, and check it before they
 * finish.
 */
#include "player_scenes.h"

#include "preview_support.h"

#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/pager.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/comments_sheet.h"
#include "ui/widgets/lyrics_poster.h"
#include "ui/widgets/share_sheet.h"
#include "platform/fire_and_forget.h"

#include <QPointer>

namespace PlayerScenes {
namespace {
using namespace PreviewSupport;

// Plays the backend's tracks and opens the player screen over the shell.
QCoro::Task<PlayerScreen *> openPlaying(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    PlayerState *player = scoped<PlayerState>();
    const JsonList maps = co_await backendTrackMaps();
    QCoro::Task<> playing = player->playQueue(playableTracksFromMaps(maps), QStringLiteral("Preview"));
    co_await std::move(playing);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // Tracks are queued before the screen opens, so it comes up with something playing.
    QPointer<PlayerScreen> screen(PlayerScreen::open(guard->navigator()));
    co_await later(2 * kSettleMs); // the push, the covers and the discover lists
    if (!screen)
        throw StateError(QStringLiteral("the player closed"));
    co_return screen.data();
}
} // namespace

QStringList names()
{
    return {QStringLiteral("nowplaying"),      QStringLiteral("nowplaying-discover"), QStringLiteral("nowplaying-more"),
            QStringLiteral("nowplaying-menu"), QStringLiteral("nowplaying-lyrics"),   QStringLiteral("lyrics-poster"),
            QStringLiteral("share-sheet"),     QStringLiteral("comments")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    QCoro::Task<PlayerScreen *> opening = openPlaying(shell);
    // The task gives a plain pointer; it goes back into a QPointer here because the pauses below
    // can outlast the screen.
    QPointer<PlayerScreen> screen(co_await std::move(opening));
    if (scene == QLatin1String("nowplaying-discover")) {
        screen->horizontalPager()->jumpToPage(0);
    } else if (scene == QLatin1String("nowplaying-more")) {
        // The hook is a replaceable function that may be unset, so it is tested before the call
        // and a missing one is reported by name.
        if (!PlayerScreen::hooks().openMoreSheet)
            throw StateError(QStringLiteral("the player has no more sheet"));
        PlayerScreen::hooks().openMoreSheet(screen);
    } else if (scene == QLatin1String("nowplaying-lyrics")) {
        // A few lines in, so that one of them is the one being sung.
        QCoro::Task<> seeking = scoped<PlayerState>()->seekTo(14000);
        co_await std::move(seeking);
        // The seek suspends this coroutine, so the screen has to be checked again before its pager
        // is used.
        if (!screen)
            throw StateError(QStringLiteral("the player closed"));
        screen->horizontalPager()->jumpToPage(2);
        co_await later(2 * kSettleMs); // the lyrics come in and the list scrolls to the line
    } else if (scene == QLatin1String("lyrics-poster") || scene == QLatin1String("share-sheet")
               || scene == QLatin1String("comments")) {
        // A copy of the track, so the sheets show this one even if the player moves on to the
        // next.
        const Track track = scoped<PlayerState>()->nowPlaying()->track;
        // The sheets are started without being awaited: the scene must go on to its shot while
        // they are still open.
        if (scene == QLatin1String("lyrics-poster"))
            fireAndForget(showLyricsPoster(screen, track));
        else if (scene == QLatin1String("share-sheet"))
            fireAndForget(showTrackShareSheet(screen, track));
        else
            fireAndForget(showCommentsSheet(screen, track.title + QStringLiteral(" — ") + track.artistName, track.id));
        co_await later(kSettleMs); // the sheet's lines come in
    } else if (scene == QLatin1String("nowplaying-menu")) {
        if (!PlayerScreen::hooks().openContextMenu)
            throw StateError(QStringLiteral("the player has no context menu"));
        PlayerScreen::hooks().openContextMenu(screen);
    }
    // `nowplaying` matches no branch above and comes straight here, with the screen as it opened.
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the player closed"));
}

} // namespace PlayerScenes
