#pragma once
#include "domain/models/channel.h"
#include "l10n/app_strings.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class BrisolApiError;
class BrisolLoading;
class FeaturedSpotlight;
class HomeChannels;
class PlainLabel;
class StationTile;

// The grid of station tiles: a number of columns set from the width Home
// gives it, 14 apart both ways, each tile 0.82 as wide as high. It has the
// height of all its rows (it does not scroll on its own).
class StationGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 14;

    explicit StationGrid(QWidget *parent = nullptr);

    // Columns for a grid width: 5 from 1180, 4 from 880, 3 from 640, else 2.
    static int columnsFor(int gridWidth);
    void setColumns(int columns);
    int columns() const { return m_columns; }
    void setTiles(const QList<StationTile *> &tiles);
    const QList<StationTile *> &tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    QList<StationTile *> m_tiles;
    int m_columns = 2;
};

// Home's station section, following the shared station request: the
// spinner, the error view with its retry, the "no stations" line, or the
// featured station, the header with the count and the grid.
class HomeStationSection : public QWidget {
    Q_OBJECT
public:
    HomeStationSection(HomeChannels *request, std::function<void(const Channel &)> play,
                       std::function<QString(const Channel &)> coverOf, std::function<void()> retry,
                       QWidget *parent = nullptr);

    // The width Home was given: the grid's share is it less the rail's 300
    // when the rail stands beside it.
    void setAreaWidth(int areaW);
    static int gridWidthFor(int areaW);
    void restyle(const AppStrings &strings);

    BrisolLoading *loadingView() const { return m_loading; }
    BrisolApiError *errorView() const { return m_error; }
    FeaturedSpotlight *spotlight() const { return m_spotlight; }
    StationGrid *grid() const { return m_grid; }
    PlainLabel *emptyLine() const { return m_empty; }
    PlainLabel *countLabel() const { return m_count; }

private:
    void follow();

    QPointer<HomeChannels> m_request;
    std::function<void(const Channel &)> m_play;
    std::function<QString(const Channel &)> m_coverOf;
    AppStrings m_strings;
    int m_areaW = 0;
    BrisolLoading *m_loading;
    BrisolApiError *m_error;
    PlainLabel *m_empty;
    QWidget *m_list;
    FeaturedSpotlight *m_spotlight = nullptr;
    PlainLabel *m_heading;
    PlainLabel *m_count;
    StationGrid *m_grid;
};
