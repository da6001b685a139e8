#pragma once
#include "domain/models/track.h"

class QWidget;

// Where the pages of other screens lead into the catalogue pages.
namespace BrowseRoutes {

// The page of a track's artist: the NetEase artist page for a NetEase track
// (its source, in any letter case, is "netease"), else the artist's catalogue.
QWidget *artistPageFor(const Track &track);

// Hands the full-screen player its artist link.
void installPlayerHooks();

} // namespace BrowseRoutes
