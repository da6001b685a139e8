#pragma once

// Installs the cast sheet where the rest of the app opens it: the local
// player screen's cast action.
namespace DevicesParts {
void install();
}
