#pragma once
#include <QList>
#include <QString>

// One item of a menu bar as the placement sees it: its own title and the
// title of the menu it opens (empty when it opens none).
struct MenuBarEntry {
    QString title;
    QString menuTitle;
};

// Where the File and Controls menus go, as positions in the finished bar:
// File right after the first (application) menu, at 0 in an empty bar;
// Controls in front of the first Help menu, else in front of the first
// Window menu, else last. Insert File first, then Controls.
struct MenuPlacement {
    int file = 0;
    int controls = 0;
};

MenuPlacement placeCalimoraMenus(const QList<MenuBarEntry> &items);
