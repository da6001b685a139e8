/*
 * Picks the artist page that suits a track's source and gives the player screen a callback that
 * pushes this page onto its navigator.
 */
#include "ui/browse/browse_routes.h"

#include "platform/fire_and_forget.h"
#include "ui/browse/artist_detail_screen.h"
#include "ui/browse/netease_artist_screen.h"
#include "ui/kit/navigator.h"
#include "ui/player/player_screen.h"

QWidget *BrowseRoutes::artistPageFor(const Track &track)
{
    if (track.source && track.source->toLower() == QLatin1String("netease"))
        return new NetEaseArtistScreen(track.artistName);
    return new ArtistDetailScreen(track.artistName);
}

void BrowseRoutes::installPlayerHooks()
{
    PlayerScreen::hooks().openArtist = [](PlayerScreen *screen, Track track) {
        // The page is created without a parent, so it is made only once there is a navigator to
        // take it.
        if (Navigator *nav = Navigator::of(screen))
            fireAndForget(nav->push(artistPageFor(track)));
    };
}
