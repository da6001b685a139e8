#pragma once
#include <QString>

struct PlatformTheme;

// The application style sheet of the toolkit's own controls: slim rounded
// scroll bars without arrow buttons and rounded drop-down lists and menus, in
// the colours of a platform theme built from the active palette. Re-applied
// with the theme on every palette change.
//
// The sheet is given to those controls alone (scroll bars, menus and the
// lists of drop-downs), never to the whole application: an application style
// sheet takes over the fonts and palettes that views set on their own labels.
class KitStyleSheet {
public:
    KitStyleSheet() = delete;
    // The corner radius of menus and drop-down lists; their windows are
    // masked to it, as a top-level window cannot be transparent everywhere.
    static constexpr int popupRadius = 8;
    static QString build(const PlatformTheme &theme);

    // Makes `sheet` the one of every such control, those that exist and
    // those made later. A control with a style sheet of its own keeps it.
    static void apply(const QString &sheet);
    // The sheet the controls have now (empty before the first apply).
    static QString current();
};
