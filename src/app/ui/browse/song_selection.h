#pragma once
#include "domain/models/track.h"
#include "ui/browse/catalog_row.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <functional>

class CatalogPage;

// The song selection of a catalogue page: the set of selected track ids,
// kept in step with the ticks of the page's song rows and with the page's
// selection toolbar (shown while something is selected). The song rows'
// `ref` indexes the page's current tracks, which the page hands over as a
// getter. Playing the selection is the page's own (its queue label); the
// rest (queue, download, select all, clear) is done here.
class SongSelection : public QObject {
    Q_OBJECT
public:
    using Tracks = std::function<const QList<Track> &()>;
    using Play = std::function<void(QList<Track>)>;

    SongSelection(CatalogPage *page, Tracks tracks, Play playSelection);

    const QSet<qint64> &ids() const { return m_ids; }
    bool isEmpty() const { return m_ids.isEmpty(); }
    bool contains(qint64 id) const { return m_ids.contains(id); }
    // The selected tracks in list order (every track with none selected).
    QList<Track> tracks() const;

    // Runs after the toolbar was put up, replaced or taken away (the page's
    // tab order).
    void setToolbarChanged(std::function<void()> onChange) { m_toolbarChanged = std::move(onChange); }

    // Flips the track at `trackIndex` of the page's tracks (out of range:
    // nothing).
    void toggle(int trackIndex);
    // Flips the song at list row `row` (not a song row: nothing). True when
    // it was a song.
    bool toggleRow(int row);
    void toggleId(qint64 id);
    void setIds(QSet<qint64> ids);
    void selectAll();
    void clear();
    // Empties the set without touching rows or toolbar (before new results
    // are shown; the page calls update() or rebuilds its rows then).
    void reset() { m_ids.clear(); }

    // Ticks the song rows and puts up (or takes away) the toolbar.
    void update();
    // Only the toolbar.
    void updateToolbar();

    // Adds the selection to the queue after the current song and says so.
    void queue();
    void download();

    // A song row for the track at `ref`, ticked when selected; the page adds
    // its subtitle and what else differs.
    CatalogRow songRow(const Track &track, int ref) const;

private:
    CatalogPage *m_page;
    Tracks m_tracks;
    Play m_play;
    std::function<void()> m_toolbarChanged;
    QSet<qint64> m_ids;
};
