/*
 * Builds a fixed-width column with the product name above a scrolling list of headings and tiles,
 * then fills in texts and colours through the same setters used for later updates. Tab numbers are
 * positions in m_tiles and in the two tables below, so the order in which tiles are created
 * matters. Clicks leave through the onSelect and onStudio callbacks; the highlight moves only when
 * the owner calls setSelected.
 */
#include "ui/shell/mac_sidebar.h"

#include "ui/kit/icons.h"
#include "ui/kit/plain_label.h"
#include "ui/shell/mac_nav_tile.h"
#include "ui/widgets/player_style.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The icons of the six tabs, drawn outlined, and filled when selected.
const Icons::Name kTabIcons[] = {Icons::Home, Icons::Explore, Icons::CloudSun, Icons::Library, Icons::Folder, Icons::Person};
// Runs parallel to kTabIcons: entry 3 of both belongs to the tile at m_tiles[3]. A new tab needs
// an entry in each table and a wider loop in the constructor.
const char *const kTabKeys[] = {"nav.home", "nav.discover", "nav.mood", "nav.library", "nav.local", "nav.profile"};

// Starts from the widget's present palette, so the other colour roles are kept.
void setInk(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(role, color);
    widget->setPalette(pal);
}
} // namespace

MacSidebar::MacSidebar(const PlatformTheme &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 52, 0, 0);
    column->setSpacing(0);
    m_name = new PlainLabel(QStringLiteral("Calimora Music"), this);
    m_name->setObjectName(QStringLiteral("productName"));
    m_name->setFont(PlayerStyle::font(13, QFont::DemiBold));
    m_name->setContentsMargins(20, 0, 12, 0);
    column->addWidget(m_name);
    column->addSpacing(10);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 0, 10, 16);
    rows->setSpacing(2);

    // A negative tab stands for the studio tile, which is kept out of m_tiles and so out of the
    // tab numbering.
    auto addTile = [&](int tab, Icons::Name icon) {
        auto *tile = new MacNavTile(theme, icon, list);
        tile->setObjectName(tab < 0 ? QStringLiteral("navTileStudio") : QStringLiteral("navTile%1").arg(tab));
        rows->addWidget(tile);
        // The callbacks are looked up at each click, so the owner may set them after construction;
        // while one is empty, its clicks do nothing.
        connect(tile, &QAbstractButton::clicked, this, [this, tab]() {
            if (tab < 0) {
                if (onStudio)
                    onStudio();
            } else if (onSelect) {
                onSelect(tab);
            }
        });
        return tile;
    };
    // Headings are appended from top to bottom, the order in which setStrings hands out their
    // texts.
    m_headings << addHeading(rows, list, true);
    for (int tab = 0; tab < 3; ++tab)
        m_tiles << addTile(tab, kTabIcons[tab]);
    m_headings << addHeading(rows, list, false);
    for (int tab = 3; tab < 6; ++tab)
        m_tiles << addTile(tab, kTabIcons[tab]);
    m_headings << addHeading(rows, list, false);
    m_studio = addTile(-1, Icons::MusicNotes);
    // The list grows to fill the viewport; the stretch takes the extra height, so the rows stay
    // together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    // The sidebar paints the surface behind its rows: the scroll area turns
    // the list's own fill on, so turn it off again.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // Both setters reach into the name, the headings and every tile, so they can run only once all
    // of these exist.
    setTheme(theme);
    setStrings(AppStrings());
}

QLabel *MacSidebar::addHeading(QVBoxLayout *rows, QWidget *list, bool first)
{
    rows->addSpacing(first ? 8 : 18);
    auto *heading = new PlainLabel(list);
    heading->setObjectName(QStringLiteral("navHeading"));
    QFont font = PlayerStyle::font(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading->setFont(font);
    heading->setContentsMargins(10, 0, 0, 4);
    rows->addWidget(heading);
    return heading;
}

// Button texts double as accessible names, so both are set together. The heading list must hold at
// least as many texts as m_headings has labels, three here.
void MacSidebar::setStrings(const AppStrings &strings)
{
    for (int tab = 0; tab < m_tiles.size(); ++tab) {
        const QString label = strings.t(QLatin1String(kTabKeys[tab]));
        m_tiles.at(tab)->setText(label);
        m_tiles.at(tab)->setAccessibleName(label);
    }
    m_studio->setText(strings.t(QStringLiteral("nav.tonemill")));
    m_studio->setAccessibleName(m_studio->text());
    const QStringList headings{strings.t(QStringLiteral("nav.listen")), strings.t(QStringLiteral("nav.library")),
                               strings.t(QStringLiteral("nav.create"))};
    for (int i = 0; i < m_headings.size(); ++i)
        m_headings.at(i)->setText(headings.at(i).toUpper());
}

void MacSidebar::setTheme(const PlatformTheme &theme)
{
    m_theme = theme;
    setInk(this, QPalette::Window, theme.canvas);
    setInk(m_name, QPalette::WindowText, theme.onSurface);
    for (QLabel *heading : std::as_const(m_headings))
        setInk(heading, QPalette::WindowText, theme.secondaryLabel);
    for (MacNavTile *tile : std::as_const(m_tiles))
        tile->setTheme(theme);
    m_studio->setTheme(theme);
}

// A number that matches no tab, such as -1, clears all six highlights. The studio tile is never
// highlighted from here.
void MacSidebar::setSelected(int tab)
{
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles.at(i)->setSelected(i == tab);
}

QAbstractButton *MacSidebar::tile(int tab) const
{
    // Any negative number gives the studio tile; 6 and above give null, which callers have to
    // check for.
    if (tab < 0)
        return m_studio;
    return tab < m_tiles.size() ? m_tiles.at(tab) : nullptr;
}
