/*
 * Colours a widget's text through its palette and builds plain-text labels; asking for the colour
 * already in place returns before setPalette, sparing a palette change.
 */
#include "ui/kit/ink.h"

#include <QLabel>
#include <QPalette>

void Ink::set(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    if (pal.color(QPalette::WindowText) == color)
        return;
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

QLabel *Ink::label(const QString &text, QWidget *parent, const QFont &font, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    return label;
}
