#include "player_scenes.h"

#include "preview_support.h"

#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/pager.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/shell/app_shell.h"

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
    QPointer<PlayerScreen> screen(PlayerScreen::open(guard->navigator()));
    co_await later(2 * kSettleMs); // the push, the covers and the discover lists
    if (!screen)
        throw StateError(QStringLiteral("the player closed"));
    co_return screen.data();
}
} // namespace

QStringList names()
{
    return {QStringLiteral("nowplaying"), QStringLiteral("nowplaying-discover"), QStringLiteral("nowplaying-more"),
            QStringLiteral("nowplaying-menu")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    QCoro::Task<PlayerScreen *> opening = openPlaying(shell);
    QPointer<PlayerScreen> screen(co_await std::move(opening));
    if (scene == QLatin1String("nowplaying-discover")) {
        screen->horizontalPager()->jumpToPage(0);
    } else if (scene == QLatin1String("nowplaying-more")) {
        if (!PlayerScreen::hooks().openMoreSheet)
            throw StateError(QStringLiteral("the player has no more sheet"));
        PlayerScreen::hooks().openMoreSheet(screen);
    } else if (scene == QLatin1String("nowplaying-menu")) {
        if (!PlayerScreen::hooks().openContextMenu)
            throw StateError(QStringLiteral("the player has no context menu"));
        PlayerScreen::hooks().openContextMenu(screen);
    }
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the player closed"));
}

} // namespace PlayerScenes
