#include "ui/kit/platform_themes.h"

#include "domain/theme/clm_palette.h"
#include "ui/kit/fonts.h"

#include <QFontDatabase>

PlatformTheme PlatformThemes::macos(const ClmPalette &palette)
{
    PlatformTheme t;
    t.dark = palette.isDark();
    t.window = QColor::fromRgba(t.dark ? 0xFF1E1E1E : 0xFFECECEC);
    t.canvas = QColor::fromRgba(t.dark ? 0xFF2A2A2A : 0xFFE3E3E3);
    t.surface = QColor::fromRgba(t.dark ? 0xFF2C2C2C : 0xFFF7F7F7);
    t.onSurface = QColor::fromRgba(t.dark ? 0xFFF5F5F7 : 0xFF1D1D1F);
    t.secondaryLabel = QColor::fromRgba(t.dark ? 0xFF98989D : 0xFF6E6E73);
    t.primary = QColor::fromRgba(0xFF0071E3);
    t.onPrimary = Qt::white;
    t.secondary = QColor::fromRgba(0xFF30D158);
    t.onSecondary = Qt::black;
    t.error = QColor::fromRgba(0xFFFF453A);
    t.onError = Qt::white;
    t.divider = t.secondaryLabel;
    t.divider.setAlphaF(0.22f);
    t.railIndicator = t.primary;
    t.railIndicator.setAlphaF(0.16f);

    // The system's own UI font, as the desktop's default typography.
    t.font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    t.railLabel = t.font;
    t.railLabel.setPointSizeF(12);
    t.railSelectedLabel = t.railLabel;
    t.railSelectedLabel.setWeight(QFont::DemiBold);
    return t;
}

QStringList PlatformThemes::loadUiFonts()
{
    // The UI kit's Fonts registers every font file once per process; this
    // names the families it found.
    QStringList loaded;
    if (Fonts::hasRighteous())
        loaded << Fonts::righteous();
    if (Fonts::hasSpaceGrotesk())
        loaded << Fonts::spaceGrotesk();
    if (Fonts::hasPoppins())
        loaded << Fonts::poppins();
    return loaded;
}
