/*
 * Holds the colour themes and finds one by its id. The list is built once, on the first call of
 * all(), and then shared, so both functions hand out references into the same static data instead
 * of copies. The order of the entries matters twice: it is the order of the picker, and
 * paletteById() falls back to whichever entry stands first.
 */
#include "domain/theme/clm_palette.h"

const QList<ClmPalette> &ClmPalette::all()
{
    using B = ClmPalette::Brightness;
    // Each entry is filled by position, in the field order of the struct. The ten colours share
    // one type, so two swapped values still compile. In "dark", for example, the fourth colour,
    // 0xFFF5C518, is accent and the fifth, 0xFF1A1200, is accentInk. The values are 0xAARRGGBB,
    // and the leading FF makes them opaque.
    static const QList<ClmPalette> palettes{
        {QStringLiteral("bright"), QStringLiteral("Bright"), QStringLiteral("This is our default website design."),
         0xFFEEF1F5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF2563EB, 0xFFFFFFFF, 0xFF0EA5E9, 0xFF5C6578, 0xFF1A2030, 0xFFD5DAE3, 0xFF16A34A, B::light},
        {QStringLiteral("dark"), QStringLiteral("Dark"), QStringLiteral("Bright theme hurting your eyes? Enjoy our dark theme!"),
         0xFF07060F, 0xFF14101F, 0xFF161225, 0xFFF5C518, 0xFF1A1200, 0xFF7C6CFF, 0xFF9B8FB8, 0xFFF6F1FF, 0xFF2A2140, 0xFF22C55E, B::dark},
        {QStringLiteral("holiday"), QStringLiteral("Holiday"), QStringLiteral("Happy Holidays from Calimora Music!"),
         0xFF0B1610, 0xFF14241A, 0xFF173022, 0xFFD4A017, 0xFF1A1200, 0xFFC41E3A, 0xFFA8B5A0, 0xFFF5EFE6, 0xFF2A4030, 0xFF2F9E44, B::dark},
        {QStringLiteral("cabernet"), QStringLiteral("Cabernet"), QStringLiteral("This is our Cabernet Theme."),
         0xFF14080C, 0xFF241018, 0xFF2A121A, 0xFFB91C3C, 0xFFFFF5F5, 0xFF7F1D2D, 0xFFC4A4AB, 0xFFF8EBE8, 0xFF4A2430, 0xFFD97706, B::dark},
        {QStringLiteral("pumpkin"), QStringLiteral("Pumpkin Spice"), QStringLiteral("Spice things up with some Pumpkin Spice Theme."),
         0xFF1C120A, 0xFF2A1C12, 0xFF322016, 0xFFEA580C, 0xFF1A0A00, 0xFFB45309, 0xFFC4A484, 0xFFFFF7ED, 0xFF4A3420, 0xFF65A30D, B::dark},
        {QStringLiteral("winter"), QStringLiteral("Winter Blue"), QStringLiteral("Sometimes a little ice is nice."),
         0xFF07121F, 0xFF0F1E33, 0xFF12263D, 0xFF38BDF8, 0xFF041018, 0xFF6366F1, 0xFF8EABC4, 0xFFE8F4FF, 0xFF1E3A55, 0xFF22D3EE, B::dark},
        {QStringLiteral("lighter"), QStringLiteral("Lighter Theme"), QStringLiteral("A clean modern look."),
         0xFFFAFAFA, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0D9488, 0xFFFFFFFF, 0xFF334155, 0xFF6B7280, 0xFF111827, 0xFFE5E7EB, 0xFF059669, B::light},
    };
    return palettes;
}

const ClmPalette &paletteById(const QString &id)
{
    const QList<ClmPalette> &palettes = ClmPalette::all();
    for (const ClmPalette &palette : palettes) {
        if (palette.id == id)
            return palette;
    }
    // An unknown or empty id ends here, so "bright" has to stay the first entry.
    return palettes.constFirst();
}
