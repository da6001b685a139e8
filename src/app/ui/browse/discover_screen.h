#pragma once
#include "platform/json.h"
#include "ui/browse/discover_feed.h"
#include "ui/browse/discover_track_section.h"
#include "ui/widgets/tab_page.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

class DiscoverHeader;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The Discover tab: one scrolling page with the header (hero, search row,
// shortcuts) above the feed: mood chips and the chosen mood's tracks, the
// living chart, the week's fresh tracks, artist rails, the weekly or all-time
// chart, a spotlight channel, stations, albums, the open catalogues and the
// fresh tracks. It loads the feed when it is built. The tab's heading stays
// where every tab has it; everything under it scrolls as one.
class DiscoverScreen : public TabPage {
    Q_OBJECT
public:
    // The selection sets, one per selectable list.
    enum Selection { Fresh, Jamendo, Audius, Archive, Chart, Week, Style, SelectionCount };

    explicit DiscoverScreen(QWidget *parent = nullptr);
    ~DiscoverScreen() override;

    DiscoverHeader *header() const { return m_header; }
    QLineEdit *searchField() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // What shows below the header: the error view, the spinner, the feed or nothing.
    QWidget *stateArea() const { return m_stateArea; }

    // Loads the feed (a blank or missing query) or opens the search for a
    // non-blank one. Every call clears the selections and the chosen mood.
    QCoro::Task<> load(std::optional<QString> query = std::nullopt);
    // Fetches the tracks of one mood.
    QCoro::Task<> loadStyle(DiscoverFeed::Mood mood);

    // Chooses a mood chip (none: the All chip).
    void chooseMood(std::optional<DiscoverFeed::Mood> mood);

    // Plays `maps` from the tapped row: the row's place among the playable
    // tracks; a row without audio plays nothing.
    void playRow(JsonList maps, QString label, int row);
    // Plays `maps` from the first playable track.
    void playList(JsonList maps, QString label);
    void enqueueMaps(JsonList maps);
    QCoro::Task<> playChannel(JsonMap channel);

    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const std::optional<JsonMap> &data() const { return m_data; }
    const JsonList &trending() const { return m_trending; }
    QString window() const { return m_window; }
    std::optional<QString> moodFilter() const { return m_moodFilter; }
    std::optional<QString> styleKey() const { return m_styleKey; }
    QString styleLabel() const { return m_styleLabel; }
    const JsonList &styleTracks() const { return m_styleTracks; }
    bool styleLoading() const { return m_styleLoading; }
    const QSet<qint64> &selection(Selection which) const { return m_selection[which]; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the track sections do with their rows: play, queue, download.
    DiscoverTrackSection::Actions trackActions();
    // Replaces what shows below the header with the current state.
    void rebuild();
    QWidget *buildBody(const JsonMap &data);
    void addMoods(QVBoxLayout *column, const QList<DiscoverFeed::Mood> &moods);
    void addArtistRail(QVBoxLayout *column, const char *titleKey, const JsonList &artists, const char *name);
    void addStations(QVBoxLayout *column, const JsonMap &data, const QList<DiscoverFeed::Mood> &moods);
    void addAlbums(QVBoxLayout *column, const JsonList &albums);
    QWidget *styleSection();
    QWidget *chartSection(const JsonList &tracks);
    void switchWindow();
    void clearSelections();

    DiscoverHeader *m_header;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_stateArea = nullptr;

    std::optional<JsonMap> m_data;
    JsonList m_trending;
    std::optional<QString> m_error;
    bool m_loading = true;
    std::array<QSet<qint64>, SelectionCount> m_selection;
    QString m_window = QStringLiteral("week");
    std::optional<QString> m_moodFilter;
    std::optional<QString> m_styleKey;
    QString m_styleLabel;
    JsonList m_styleTracks;
    bool m_styleLoading = false;
    // A reply for an older request of its kind is dropped.
    quint64 m_feedGeneration = 0;
    quint64 m_styleGeneration = 0;
};
