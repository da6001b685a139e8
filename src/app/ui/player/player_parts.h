#pragma once

// Fills the player screen's slots with the app's parts: the discover pane, the
// moving cover, the beat visualizer and the two sheets.
namespace PlayerParts {
void install();
}
