#pragma once

// Puts the personal pages (offline cache, For You, Music DNA, community
// playlists) behind the entries of the pages that open them.
namespace PersonalParts {
void install();
}
