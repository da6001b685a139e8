#include "ui/kit/platform_themes.h"

#include "domain/theme/clm_palette.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"

#include <QFontDatabase>

QColor PlatformThemes::indicatorOnCanvas(const PlatformTheme &theme)
{
    // Opaque: the indicator's colour as it shows over the canvas.
    QColor shown = Painting::mix(theme.canvas, theme.primary, theme.railIndicator.alphaF());
    shown.setAlpha(255);
    return shown;
}

PlatformTheme PlatformThemes::macos(const ClmPalette &palette)
{
    PlatformTheme t;
    t.dark = palette.isDark();
    t.window = QColor::fromRgba(palette.bg);
    t.canvas = QColor::fromRgba(palette.elevated);
    t.surface = QColor::fromRgba(palette.card);
    t.onSurface = QColor::fromRgba(palette.fg);
    t.primary = QColor::fromRgba(palette.accent);
    // The accent's ink, moved toward the text colour where it is too faint on
    // the accent.
    t.onPrimary = ClmColors::legible(QColor::fromRgba(palette.accentInk), t.primary, ClmColors::kBodyRatio, t.onSurface);
    t.secondary = QColor::fromRgba(palette.secondary);
    t.onSecondary = ClmColors::legible(t.onPrimary, t.secondary, ClmColors::kBodyRatio, t.onSurface);
    t.error = QColor::fromRgba(0xFFFF453A);
    t.onError = Qt::white;
    t.border = QColor::fromRgba(palette.border);
    // Secondary labels: the muted colour, moved toward the text colour where
    // it would be too faint on the window, the sidebar or a card.
    QColor secondaryLabel = QColor::fromRgba(palette.muted);
    for (const QColor &under : {t.window, t.canvas, t.surface})
        secondaryLabel = ClmColors::legible(secondaryLabel, under, ClmColors::kBodyRatio, t.onSurface);
    t.secondaryLabel = secondaryLabel;
    t.divider = t.secondaryLabel;
    t.divider.setAlphaF(0.22f);
    t.railIndicator = t.primary;
    t.railIndicator.setAlphaF(0.16f);
    // The selected tab's text sits on the indicator over the canvas.
    t.railSelectedInk = ClmColors::legible(t.primary, indicatorOnCanvas(t), ClmColors::kBodyRatio, t.onSurface);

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
