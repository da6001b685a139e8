/*
 * Gives the Home and For You screens factory functions for the social widgets through their hooks.
 */
#include "ui/social/social_parts.h"

#include "ui/browse/home_screen.h"
#include "ui/library/for_you_screen.h"
#include "ui/social/native_ad_card.h"
#include "ui/social/social_rail.h"
#include "ui/social/stories_rail.h"

void SocialParts::install()
{
    HomeScreen::hooks().storiesRail = [](QWidget *parent) -> QWidget * { return new StoriesRail(parent); };
    HomeScreen::hooks().socialRail = [](QWidget *parent, bool compact) -> QWidget * { return new SocialRail(compact, parent); };
    HomeScreen::hooks().nativeAdCard = [](QWidget *parent, QString slot) -> QWidget * { return new NativeAdCard(slot, parent); };
    // This hook gets no parent, so the rail starts without one and whoever calls the hook has to
    // place it.
    ForYouScreen::hooks().socialRail = []() -> QWidget * { return new SocialRail(false); };
}
