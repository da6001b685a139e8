#pragma once
#include <QString>

class QColor;
class QFont;
class QLabel;
class QWidget;

// Texts that views colour themselves, on pages that re-colour them in place
// when the palette changes.
namespace Ink {

// Sets the colour `widget` draws its text in (its palette's WindowText);
// nothing happens when it already is that colour.
void set(QWidget *widget, const QColor &color);

// A label showing `text` as plain text in `font`, wrapped at word boundaries
// when `wrap` is set.
QLabel *label(const QString &text, QWidget *parent, const QFont &font, bool wrap);

} // namespace Ink
