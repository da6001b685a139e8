/*
 * Fills the player menus' page openers and the Discover header's focus timer hook with functions
 * that build the matching screen when called.
 */
#include "ui/listening/listening_parts.h"

#include "platform/fire_and_forget.h"
#include "ui/browse/discover_header.h"
#include "ui/kit/navigator.h"
#include "ui/listening/audio_effects_screen.h"
#include "ui/listening/eco_screen.h"
#include "ui/listening/focus_timer_screen.h"
#include "ui/listening/karaoke_stem_screen.h"
#include "ui/listening/sleep_wake_screen.h"
#include "ui/player/player_menus.h"

void ListeningParts::install()
{
    // A new page is built on each call, without a parent, so placing it is up to the caller.
    PlayerMenus::pages().karaoke = []() -> QWidget * { return new KaraokeStemScreen(); };
    // Sleep & Wake from the player's more sheet; the focus timer from the
    // Discover tab.
    PlayerMenus::pages().sleepWake = []() -> QWidget * { return new SleepWakeScreen(); };
    PlayerMenus::pages().audioEffects = []() -> QWidget * { return new AudioEffectsScreen(); };
    PlayerMenus::pages().eco = []() -> QWidget * { return new EcoScreen(); };
    DiscoverHeader::hooks().openFocusTimer = [](QWidget *context) {
        // Without a navigator for the widget, nothing is built or opened.
        if (Navigator *nav = Navigator::of(context))
            fireAndForget(nav->push(new FocusTimerScreen()));
    };
}
