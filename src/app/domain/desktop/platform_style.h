#pragma once
#include <QString>

// The platform UI styles; this program uses only macos, the desktop form
// (the window set-up tests it to hide the title bar).
enum class ClmPlatformStyle { macos };

QString platformStyleName(ClmPlatformStyle style); // "ClmPlatformStyle.macos"
ClmPlatformStyle currentPlatformStyle();

// What the account state sends as "client" when signing in and registering.
QString authClientHint();
// Always false here.
bool isChromeOsCrostini();
