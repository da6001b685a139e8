/*
 * Thin helpers that turn the application font and the current palette into the fonts and inks of
 * the listening screens; they keep no state, so a palette switch shows at the next call.
 */
#include "ui/widgets/player_style.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/painting.h"

#include <QApplication>
#include <QWidget>

QFont PlayerStyle::font(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Qt rejects pixel sizes of zero or less, hence the floor of 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

QFont PlayerStyle::display(qreal pixelSize, const QString &text)
{
    Fonts::load();
    return Fonts::display(pixelSize, text);
}

bool PlayerStyle::darkPalette() { return ClmColors::bg.lightness() < 128; }

QColor PlayerStyle::overBackdrop(double alpha)
{
    return Painting::withAlpha(darkPalette() ? QColor(Qt::white) : ClmColors::fg, alpha);
}

void PlayerStyle::setInk(QWidget *label, const QColor &color) { Ink::set(label, color); }
