/*
 * Fills in the hooks by which the library, car mode and discover pages open other pages. Two hooks
 * only build a page without a parent and return it, so showing and owning it falls to the caller;
 * the other two push the page themselves.
 */
#include "ui/library/personal_parts.h"

#include "platform/fire_and_forget.h"
#include "ui/browse/discover_header.h"
#include "ui/kit/navigator.h"
#include "ui/library/community_playlists_screen.h"
#include "ui/library/for_you_screen.h"
#include "ui/library/library_screen.h"
#include "ui/library/music_dna_screen.h"
#include "ui/library/offline_screen.h"
#include "ui/listening/car_mode_screen.h"

void PersonalParts::install()
{
    LibraryScreen::hooks().openOffline = []() -> QWidget * { return new OfflineScreen(); };
    CarModeScreen::hooks().openMusicDna = []() -> QWidget * { return new MusicDnaScreen(); };
    // Without a navigator around `context` the hook does nothing and builds no page.
    DiscoverHeader::hooks().openForYou = [](QWidget *context) {
        if (Navigator *nav = Navigator::of(context))
            fireAndForget(nav->push(new ForYouScreen()));
    };
    DiscoverHeader::hooks().openCommunityPlaylists = [](QWidget *context) {
        if (Navigator *nav = Navigator::of(context))
            fireAndForget(nav->push(new CommunityPlaylistsScreen()));
    };
}
