#pragma once
#include "ui/kit/platform_theme.h"

struct ClmPalette;

// The toolkit themes of the app.
class PlatformThemes {
public:
    // The desktop theme for a palette: its colours taken from the palette,
    // light or dark after its brightness.
    static PlatformTheme macos(const ClmPalette &palette);
    // The selected tab's indicator as it shows over the sidebar canvas.
    static QColor indicatorOnCanvas(const PlatformTheme &theme);

    // Registers the bundled UI font files (Righteous, Space Grotesk, Poppins)
    // once per process, through the UI kit's Fonts; the system font stands in
    // for any that is missing. Returns the families that were loaded.
    static QStringList loadUiFonts();
};
