#pragma once

// Installs the assistant screens where the rest of the app opens them: the
// Discover page's assistant chip and the player's score export.
namespace AssistantParts {
void install();
}
