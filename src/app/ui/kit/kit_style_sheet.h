#pragma once
#include <QString>

struct PlatformTheme;

// The application style sheet of the toolkit's own controls: slim rounded
// scroll bars without arrow buttons and rounded drop-down lists and menus, in
// the colours of a platform theme built from the active
// palette. Re-applied with the theme on every palette change.
class KitStyleSheet {
public:
    KitStyleSheet() = delete;
    static QString build(const PlatformTheme &theme);
};
