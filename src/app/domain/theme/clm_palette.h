#pragma once
#include <QList>
#include <QRgb>
#include <QString>

// One of the fixed palettes the user picks from: its name and description as
// shown in the picker, the ten colour slots and whether it is light or dark.
struct ClmPalette {
    enum class Brightness { light, dark };

    QString id;
    QString name;
    QString description;
    QRgb bg;
    QRgb elevated;
    QRgb card;
    QRgb accent;
    QRgb accentInk;
    QRgb secondary;
    QRgb muted;
    QRgb fg;
    QRgb border;
    QRgb play;
    Brightness brightness;

    bool isDark() const { return brightness == Brightness::dark; }

    // The seven palettes, in the order of the picker.
    static const QList<ClmPalette> &all();
};

// The palette with exactly this id (case-sensitive); "bright" for any other.
const ClmPalette &paletteById(const QString &id);
