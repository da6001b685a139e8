/*
 * Holds the selected songs as a set of track ids and carries changes over to the page. A change
 * ends in update(), which ticks the rows and then replaces or removes the toolbar, whose buttons
 * call back into this object. Ids are matched against the page's current tracks each time, so an
 * id whose track has left the list may stay in the set but ticks no row.
 */
#include "ui/browse/song_selection.h"

#include "platform/fire_and_forget.h"
#include "ui/browse/catalog_page.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/player/play_tracks.h"
#include "ui/widgets/song_select.h"

#include <QPointer>

SongSelection::SongSelection(CatalogPage *page, Tracks tracks, Play playSelection)
    : QObject(page), m_page(page), m_tracks(std::move(tracks)), m_play(std::move(playSelection))
{
}

QList<Track> SongSelection::tracks() const { return tracksForIds(m_tracks(), m_ids); }

void SongSelection::toggle(int trackIndex)
{
    const QList<Track> &all = m_tracks();
    if (trackIndex < 0 || trackIndex >= all.size())
        return;
    toggleId(all.at(trackIndex).id);
}

bool SongSelection::toggleRow(int row)
{
    CatalogRowsModel *rows = m_page->rows();
    // The row must be valid before at() reads it, and only a song row's `ref` is used as a track
    // index.
    if (!rows->isValidRow(row) || rows->at(row).kind != CatalogRow::Kind::Song)
        return false;
    toggle(rows->at(row).ref);
    return true;
}

void SongSelection::toggleId(qint64 id)
{
    toggleSongId(m_ids, id);
    update();
}

void SongSelection::setIds(QSet<qint64> ids)
{
    m_ids = std::move(ids);
    update();
}

void SongSelection::selectAll()
{
    // Adds to the set without clearing it, so ids of tracks outside the current list stay
    // selected.
    for (const Track &t : m_tracks())
        m_ids.insert(t.id);
    update();
}

void SongSelection::clear()
{
    m_ids.clear();
    update();
}

void SongSelection::update()
{
    const QList<Track> &all = m_tracks();
    m_page->rows()->updateSelection([this, &all](const CatalogRow &row) {
        // A row whose `ref` lies outside the current tracks counts as not selected instead of
        // reading past the list.
        return row.ref >= 0 && row.ref < all.size() && m_ids.contains(all.at(row.ref).id);
    });
    updateToolbar();
}

void SongSelection::updateToolbar()
{
    if (m_ids.isEmpty()) {
        if (m_page->toolbar()) {
            m_page->setToolbar(nullptr);
            if (m_toolbarChanged)
                m_toolbarChanged();
        }
        return;
    }
    // The toolbar holds these actions, so they go through a guarded pointer and do nothing once
    // this object is gone.
    QPointer<SongSelection> self(this);
    SongSelectToolbar::Actions actions;
    actions.play = [self]() {
        if (self && self->m_play)
            self->m_play(self->tracks());
    };
    actions.addToQueue = [self]() {
        if (self)
            self->queue();
    };
    actions.selectAll = [self]() {
        if (self)
            self->selectAll();
    };
    actions.clear = [self]() {
        if (self)
            self->clear();
    };
    actions.download = [self]() {
        if (self)
            self->download();
    };
    // The count shows selected songs that are in the list.
    const QList<Track> &all = m_tracks();
    // With ids 3, 7 and 9 selected and tracks 3, 7 and 8 listed, the toolbar gets 2 of 3.
    int selected = 0;
    for (const Track &t : all)
        selected += m_ids.contains(t.id) ? 1 : 0;
    m_page->setToolbar(new SongSelectToolbar(m_page->strings(), selected, int(all.size()), std::move(actions)));
    if (m_toolbarChanged)
        m_toolbarChanged();
}

void SongSelection::queue()
{
    // Needed because tracks() gives every track when none is selected; without it an empty
    // selection would queue the whole list.
    if (!m_ids.isEmpty())
        queueTracks(m_page, tracks());
}

void SongSelection::download() { fireAndForget(downloadTracks(m_page, tracks())); }

CatalogRow SongSelection::songRow(const Track &track, int ref) const
{
    CatalogRow row;
    row.kind = CatalogRow::Kind::Song;
    row.title = track.title;
    row.selectable = true;
    row.selected = m_ids.contains(track.id);
    row.ref = ref;
    return row;
}
