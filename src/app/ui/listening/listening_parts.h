#pragma once

// Installs the openers of the listening tools (karaoke, car mode, sleep and
// wake, focus timer) where the rest of the app reaches them: the player's
// more sheet and the Discover tab.
namespace ListeningParts {
void install();
}
