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
};
