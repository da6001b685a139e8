#pragma once
#include "l10n/app_strings.h"
#include "ui/kit/platform_theme.h"

#include <QList>
#include <QWidget>

#include <functional>

class MacNavTile;
class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The app shell's sidebar on the theme's canvas colour: the product name,
// then the LISTEN, LIBRARY and CREATE sections with the six tab tiles and the
// creator studio tile in a scrolling list. Texts and colours are updated in
// place (setStrings, setTheme).
class MacSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 220;

    explicit MacSidebar(const PlatformTheme &theme, QWidget *parent = nullptr);

    // Called with the tab of a pressed tab tile, and for the studio tile.
    std::function<void(int)> onSelect;
    std::function<void()> onStudio;

    void setStrings(const AppStrings &strings);
    void setTheme(const PlatformTheme &theme);
    void setSelected(int tab);
    // The tile of a tab; -1 gives the creator studio tile.
    QAbstractButton *tile(int tab) const;

private:
    QLabel *addHeading(QVBoxLayout *rows, QWidget *list, bool first);

    PlatformTheme m_theme;
    QLabel *m_name = nullptr;
    QList<MacNavTile *> m_tiles;
    QList<QLabel *> m_headings;
    MacNavTile *m_studio = nullptr;
};
