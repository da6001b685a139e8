/*
 * Fixed answers about the platform this program presents itself as: one UI style, its name and the
 * sign-in client text.
 */
#include "domain/desktop/platform_style.h"

QString platformStyleName(ClmPlatformStyle style)
{
    switch (style) {
    case ClmPlatformStyle::macos:
        break;
    }
    return QStringLiteral("ClmPlatformStyle.macos");
}

ClmPlatformStyle currentPlatformStyle() { return ClmPlatformStyle::macos; }

QString authClientHint() { return QStringLiteral("macos"); }

bool isChromeOsCrostini() { return false; }
