#include "ui/kit/kit_style_sheet.h"

#include "ui/kit/platform_theme.h"

namespace {
QString css(const QColor &color)
{
    const QColor c = color.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QColor alpha(QColor color, double a)
{
    color.setAlphaF(float(a));
    return color;
}
} // namespace

QString KitStyleSheet::build(const PlatformTheme &t)
{
    // Popups keep the text colour of the theme, and their selection the
    // accent with its own ink.
    const QColor selectionInk = t.onPrimary;
    QString sheet;
    sheet += QStringLiteral(
                 "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }"
                 "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }"
                 "QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }"
                 "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
                 "QScrollBar::handle:vertical { min-height: 28px; }"
                 "QScrollBar::handle:horizontal { min-width: 28px; }"
                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
                 "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                 .arg(css(alpha(t.secondaryLabel, 0.45)), css(alpha(t.secondaryLabel, 0.75)));
    sheet += QStringLiteral(
                 "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                 " padding: 4px; outline: 0; selection-background-color: %4; selection-color: %5; }")
                 .arg(css(t.surface), css(t.onSurface), css(t.border), css(t.primary), css(selectionInk));
    sheet += QStringLiteral(
                 "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px; }"
                 "QMenu::item { padding: 6px 18px; border-radius: 6px; background: transparent; }"
                 "QMenu::item:selected { background: %4; color: %5; }"
                 "QMenu::item:disabled { color: %6; }"
                 "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
                 .arg(css(t.canvas), css(t.onSurface), css(t.border), css(t.primary), css(selectionInk),
                      css(t.secondaryLabel));
    return sheet;
}
