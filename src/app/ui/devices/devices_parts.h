#pragma once

// Installs the cast sheet and the wave page where the rest of the app opens
// them: the local player screen's cast action and the player's more sheet.
namespace DevicesParts {
void install();
}
