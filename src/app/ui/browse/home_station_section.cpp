/*
 * Shows the station request as one of four views and lays the stations out in a grid.
 * HomeStationSection::follow() runs once at construction and then on each change: it picks the
 * view, rebuilds the spotlight and hands new tiles to StationGrid, which owns them and deletes the
 * old ones. restyle() must come after that, since it gives the new widgets their texts and fonts.
 * The column count comes from the width Home reports, the tile size from the grid's real width.
 */
#include "ui/browse/home_station_section.h"

#include "ui/browse/home_channels.h"
#include "ui/browse/home_station_tile.h"
#include "ui/browse/home_status_views.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

StationGrid::StationGrid(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("stationGrid")); }

int StationGrid::columnsFor(int gridWidth)
{
    if (gridWidth >= 1180)
        return 5;
    if (gridWidth >= 880)
        return 4;
    if (gridWidth >= 640)
        return 3;
    return 2;
}

// Called on every resize of Home, so an unchanged count does nothing; the grid's own resizeEvent
// handles changes in width.
void StationGrid::setColumns(int columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    relayout();
}

// Takes ownership of `tiles`. The old ones are deleted first, so the new list must not contain any
// of them. An empty list clears the grid and brings its height to 0.
void StationGrid::setTiles(const QList<StationTile *> &tiles)
{
    qDeleteAll(m_tiles);
    m_tiles = tiles;
    for (StationTile *tile : m_tiles) {
        // setParent() leaves a widget hidden and there is no layout to show it, hence the show().
        tile->setParent(this);
        tile->show();
    }
    relayout();
}

void StationGrid::resizeEvent(QResizeEvent *) { relayout(); }

// Places tiles row by row. At width 900 with 4 columns a tile is (900 - 42) / 4 = 214 wide and 261
// high, so tile 5 goes to column 1, row 1, at (228, 275). Nine tiles make 3 rows and a height of 3
// * 261 + 2 * 14 = 811.
void StationGrid::relayout()
{
    const int cols = qMax(1, m_columns);
    const int tileW = qMax(40, (width() - kGap * (cols - 1)) / cols);
    const int tileH = qRound(tileW / StationTile::kAspect);
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setGeometry((i % cols) * (tileW + kGap), (i / cols) * (tileH + kGap), tileW, tileH);
    const int rows = (int(m_tiles.size()) + cols - 1) / cols;
    // This can cause another resizeEvent, but the height depends only on width, columns and tile
    // count, so the second pass sets the same value and it settles.
    setFixedHeight(rows > 0 ? rows * tileH + (rows - 1) * kGap : 0);
}

HomeStationSection::HomeStationSection(HomeChannels *request, std::function<void(const Channel &)> play,
                                       std::function<QString(const Channel &)> coverOf, std::function<void()> retry,
                                       QWidget *parent)
    : QWidget(parent), m_request(request), m_play(std::move(play)), m_coverOf(std::move(coverOf)),
      m_loading(new BrisolLoading(this)), m_error(new BrisolApiError(this)), m_empty(new PlainLabel(this)),
      m_list(new QWidget(this)), m_heading(new PlainLabel(m_list)), m_count(new PlainLabel(m_list)),
      m_grid(new StationGrid(m_list))
{
    setObjectName(QStringLiteral("homeStations"));
    m_error->setOnRetry(std::move(retry));
    m_empty->setObjectName(QStringLiteral("homeNoStations"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(240);
    m_heading->setObjectName(QStringLiteral("homeRecommended"));
    m_count->setObjectName(QStringLiteral("homeStationCount"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_loading);
    layout->addWidget(m_error);
    layout->addWidget(m_empty);
    layout->addWidget(m_list);

    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 8, 0, 0);
    list->setSpacing(16);
    auto *header = new QHBoxLayout();
    header->addWidget(m_heading, 1);
    header->addWidget(m_count, 0, Qt::AlignRight | Qt::AlignVCenter);
    list->addLayout(header);
    list->addWidget(m_grid);

    connect(request, &HomeChannels::changed, this, &HomeStationSection::follow);
    // The request may already have a result, so the first state is read here and not left to the
    // signal.
    follow();
}

// The 980 and 300 repeat HomeScreen::kRailFrom and DesktopRecommendedRail::kWidth and must change
// with them. Columns drop when the rail appears: 979 stays 979 and gives 4, 980 becomes 680 and
// gives 3.
int HomeStationSection::gridWidthFor(int areaW) { return areaW >= 980 ? areaW - 300 : areaW; }

void HomeStationSection::setAreaWidth(int areaW)
{
    m_areaW = areaW;
    m_grid->setColumns(StationGrid::columnsFor(gridWidthFor(areaW)));
}

void HomeStationSection::follow()
{
    // A destroyed request reads as Pending, which also keeps the code below from dereferencing it.
    const HomeChannels::Status status = m_request ? m_request->status() : HomeChannels::Status::Pending;
    const bool ready = status == HomeChannels::Status::Ready;
    const QList<Channel> channels = ready ? m_request->channels() : QList<Channel>();
    m_loading->setVisible(status == HomeChannels::Status::Pending);
    m_error->setVisible(status == HomeChannels::Status::Failed);
    if (status == HomeChannels::Status::Failed)
        m_error->setError(m_request->error());
    m_empty->setVisible(ready && channels.isEmpty());
    m_list->setVisible(ready && !channels.isEmpty());

    delete m_spotlight;
    m_spotlight = nullptr;
    QList<StationTile *> tiles;
    if (ready && !channels.isEmpty()) {
        const Channel first = channels.first();
        m_spotlight = new FeaturedSpotlight(first, m_coverOf(first), [play = m_play, first]() { play(first); }, m_list);
        static_cast<QVBoxLayout *>(m_list->layout())->insertWidget(0, m_spotlight);
        // The spotlight already shows the first station, so the grid starts at the second. A
        // single station appears in both, so the grid is not left empty. The count includes the
        // first: 9 stations give 8 tiles and "9".
        const QList<Channel> grid = channels.size() > 1 ? channels.mid(1) : channels;
        for (const Channel &channel : grid) {
            auto *tile = new StationTile(channel, m_coverOf(channel));
            connect(tile, &QAbstractButton::clicked, this, [play = m_play, channel]() { play(channel); });
            tiles.append(tile);
        }
        m_count->setText(QString::number(channels.size()));
    }
    // Runs in every state, so tiles of an earlier result go away while a retry is pending or has
    // failed.
    m_grid->setTiles(tiles);
    restyle(m_strings);
    // The tiles follow the spotlight's button in the Tab order.
    QWidget *previous = m_spotlight ? static_cast<QWidget *>(m_spotlight->playButton()) : nullptr;
    for (StationTile *tile : tiles) {
        // setTabOrder() needs both widgets in the same window, so this has to follow setTiles(),
        // which gives the tiles their parent.
        if (previous)
            setTabOrder(previous, tile);
        previous = tile;
    }
}

void HomeStationSection::restyle(const AppStrings &strings)
{
    // Kept so that follow() can style widgets it creates later.
    m_strings = strings;
    m_error->restyle(strings);
    m_empty->setText(strings.t(QStringLiteral("home.no_stations")));
    m_empty->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_empty, ClmColors::mutedInk());
    m_heading->setText(strings.t(QStringLiteral("home.recommended")));
    m_heading->setFont(PlayerStyle::display(22, m_heading->text()));
    PlayerStyle::setInk(m_heading, ClmColors::fg);
    m_count->setFont(PlayerStyle::font(13));
    PlayerStyle::setInk(m_count, ClmColors::mutedInk());
    if (m_spotlight)
        m_spotlight->restyle(strings);
    const QString fallback = strings.t(QStringLiteral("home.channel_fallback"));
    for (StationTile *tile : m_grid->tiles())
        tile->setFallbackSubtitle(fallback);
}
