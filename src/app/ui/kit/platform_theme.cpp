/*
 * Turns the theme's colours into a QPalette and installs it for the whole application together
 * with the kit style, the font and a style sheet. The palette and the style sheet are computed
 * from the current fields on each call, so a changed theme shows only after apply runs again.
 */
#include "ui/kit/platform_theme.h"

#include "ui/kit/kit_style.h"
#include "ui/kit/kit_style_sheet.h"

#include <QApplication>

QPalette PlatformTheme::palette() const
{
    QPalette p;
    // Both groups get the same colours, so controls keep their look when their window loses focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, onSurface);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, canvas);
        p.setColor(group, QPalette::Text, onSurface);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, onSurface);
        p.setColor(group, QPalette::BrightText, onError);
        p.setColor(group, QPalette::PlaceholderText, secondaryLabel);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::LinkVisited, primary);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, onSurface);
        // The bevel shades Fusion draws frames and buttons with.
        p.setColor(group, QPalette::Light, dark ? surface.lighter(130) : QColor(Qt::white));
        // lighter(115) multiplies the HSV value by 1.15, so a value of 100 becomes 115, while pure
        // black stays black.
        p.setColor(group, QPalette::Midlight, dark ? surface.lighter(115) : surface);
        // Mid turns lighter than the canvas in a dark theme and darker in a light one; Dark is
        // darker in both.
        p.setColor(group, QPalette::Mid, dark ? canvas.lighter(140) : canvas.darker(115));
        p.setColor(group, QPalette::Dark, dark ? canvas.darker(130) : canvas.darker(140));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 90));
    }
    // Disabled controls: the secondary grey.
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    // Fields and buttons drop from the surface colour to the canvas when disabled.
    p.setColor(QPalette::Disabled, QPalette::Base, canvas);
    p.setColor(QPalette::Disabled, QPalette::Button, canvas);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, secondaryLabel);
    p.setColor(QPalette::Disabled, QPalette::Highlight, secondaryLabel);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, surface);
    return p;
}

void PlatformTheme::apply(QApplication *app) const
{
    // The pointer serves only as a guard: the calls below are static and act on the global
    // application.
    if (!app)
        return;
    KitStyle::install();
    QApplication::setPalette(palette());
    QApplication::setFont(font);
    KitStyleSheet::apply(styleSheet());
}

QString PlatformTheme::styleSheet() const { return KitStyleSheet::build(*this); }
