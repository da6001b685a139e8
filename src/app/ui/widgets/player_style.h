#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// Small shared pieces of the listening screens' look.
class PlayerStyle {
public:
    // The app's UI font at `pixelSize` logical pixels.
    static QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
    // The display font (Righteous) at `pixelSize`.
    static QFont display(qreal pixelSize, const QString &text = QString());
    // Whether the bound palette is a dark one (its background is dark).
    static bool darkPalette();
    // "White" ink over the player's backdrop at `alpha`: white on a dark
    // palette, the palette's foreground on a light one (white would vanish).
    static QColor overBackdrop(double alpha = 1.0);
    // Sets a label's text colour (nothing when it has it already).
    static void setInk(QWidget *label, const QColor &color);
};
