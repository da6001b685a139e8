/*
 * Works out where two menus go by inserting File into a copy of the bar and then searching that
 * copy, so the Controls position already counts File.
 */
#include "menu_placement.h"

namespace {
int firstTitled(const QList<MenuBarEntry> &items, const QString &title)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).menuTitle == title || items.at(i).title == title)
            return i;
    }
    return -1;
}
} // namespace

MenuPlacement placeCalimoraMenus(const QList<MenuBarEntry> &items)
{
    MenuPlacement placement;
    placement.file = items.isEmpty() ? 0 : 1;
    QList<MenuBarEntry> withFile = items;
    withFile.insert(placement.file, MenuBarEntry{QStringLiteral("File"), QStringLiteral("File")});
    // Help wins even when Window stands before it: a bar of App, Edit, Window, Help gives File 1
    // and Controls 4. An empty bar gives 0 and 1.
    int controls = firstTitled(withFile, QStringLiteral("Help"));
    if (controls < 0)
        controls = firstTitled(withFile, QStringLiteral("Window"));
    placement.controls = controls < 0 ? int(withFile.size()) : controls;
    return placement;
}
