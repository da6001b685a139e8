/*
 * Connects the player screen to the widgets and sheets it shows but does not construct by name.
 * The screen calls some of these factories from its constructor, so install() has to run before
 * the first screen is created; otherwise that screen keeps empty placeholder pages.
 */
#include "ui/player/player_parts.h"

#include "ui/player/player_discover_pane.h"
#include "ui/player/player_menus.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/beat_visualizer.h"
#include "ui/widgets/comments_sheet.h"
#include "ui/widgets/gyro_parallax_cover.h"
#include "ui/widgets/lyrics_panel.h"
#include "ui/widgets/now_lyric_strip.h"
#include "ui/widgets/share_sheet.h"

#include "platform/fire_and_forget.h"

#include <QPointer>

void PlayerParts::install()
{
    PlayerScreen::Hooks &h = PlayerScreen::hooks();
    h.discoverPane = [](PlayerScreen *) -> QWidget * { return new PlayerDiscoverPane(); };
    h.beatVisualizer = [](PlayerScreen *, double bpm, qint64 seed) -> QWidget * { return new BeatVisualizer(bpm, seed); };
    h.parallaxCover = [](QString url, qreal radius, qreal depth) -> QWidget * {
        return new GyroParallaxCover(url, radius, depth);
    };
    h.lyricsPanel = [](PlayerScreen *) -> QWidget * { return new LyricsPanel(); };
    h.nowLyricStrip = [](PlayerScreen *screen) -> QWidget * {
        // The strip keeps the callback for later taps, so it holds a guarded pointer and does
        // nothing once the screen is gone.
        QPointer<PlayerScreen> target(screen);
        return new NowLyricStrip([target]() {
            if (target)
                target->showLyricsPage();
        });
    };
    h.openMoreSheet = [](PlayerScreen *screen) { PlayerMenus::openMoreSheet(screen); };
    h.openContextMenu = [](PlayerScreen *screen) { PlayerMenus::openContextMenu(screen); };
    // Sharing and comments are only defaults: a hook set earlier is kept, while the slots above
    // are overwritten.
    if (!h.shareTrack)
        h.shareTrack = [](PlayerScreen *screen, Track track) { fireAndForget(showTrackShareSheet(screen, std::move(track))); };
    if (!h.showComments)
        h.showComments = [](PlayerScreen *screen, QString title, qint64 trackId) {
            fireAndForget(showCommentsSheet(screen, std::move(title), trackId));
        };
}
