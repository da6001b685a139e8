#pragma once
#include <QColor>
#include <QString>

// The ten named colours every screen paints with, holding the colours of the
// palette the user picked ("bright" until one is bound). Read them when
// building; the theme state rebinds them and then notifies.
class ClmColors {
public:
    ClmColors() = delete;

    static QColor bg;
    static QColor elevated;
    static QColor card;
    static QColor accent;
    static QColor accentInk;
    static QColor secondary;
    static QColor muted;
    static QColor fg;
    static QColor border;
    static QColor play;

    // Copies the colours of paletteById(id) into the slots; notifies nobody.
    static void bind(const QString &id);

    // The surface slot (elevated, card or bg, in that order) that holds
    // `color` now, or null. Sheets and dialogs opened on a surface colour use
    // it to follow that surface when the palette changes.
    static const QColor *surfaceSlot(const QColor &color);

    // Relative luminance of an opaque colour (0 black .. 1 white), from the
    // linearised sRGB channels.
    static double luminance(const QColor &color);
    // Contrast ratio of two opaque colours, 1 .. 21.
    static double contrast(const QColor &a, const QColor &b);
    // `ink` as it is when it reaches `ratio` on `background`; otherwise `ink`
    // moved toward `target` (fg when not given) step by step, then toward
    // black or white (whichever stands further from the background), until it
    // does. The result is opaque.
    static QColor legible(const QColor &ink, const QColor &background, double ratio = kBodyRatio,
                          const QColor &target = QColor());
    // `ink` made legible on each of bg, card and elevated in turn.
    static QColor onSurfaces(const QColor &ink, double ratio = kBodyRatio);
    // The muted slot, made legible for body text on bg, card and elevated.
    static QColor mutedInk() { return onSurfaces(muted); }
    // The accent ink, made legible for body text on the accent.
    static QColor onAccent() { return legible(accentInk, accent); }

    static constexpr double kBodyRatio = 4.5;
    static constexpr double kLargeRatio = 3.0;
};
