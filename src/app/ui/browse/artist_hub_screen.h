#pragma once
#include "domain/models/track.h"
#include "platform/json.h"
#include "platform/scheduler.h"
#include "ui/browse/catalog_page.h"

#include <QList>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <optional>

class ArtistSearchField;
class PlainLabel;
class SongSelection;

// The artist search page: artists and songs found by name. The artists the
// backend finds come first, then one row for each further artist of the
// songs found; the songs can be played, queued and downloaded, and a song
// opens its artist's catalogue.
class ArtistHubScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit ArtistHubScreen(QString query = QString(), QWidget *parent = nullptr);
    ~ArtistHubScreen() override;

    ArtistSearchField *searchField() const { return m_field; }
    PlainLabel *errorLine() const { return m_errorLine; }

    bool isSearching() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    // The artist maps shown: those found, then the song artists added.
    const JsonList &artists() const { return m_artists; }
    // The songs shown (playable ones only).
    const QList<Track> &tracks() const { return m_tracks; }
    const QSet<qint64> &selectedIds() const;

    // Searches the field's trimmed text; blank does nothing. A search that a
    // newer one overtook leaves the page alone when its replies arrive.
    QCoro::Task<> search();

    // The row shown for the artist map at `index`, and for the song at `index`.
    int artistRow(int index) const;
    int songRow(int index) const;

private:
    void setBusyState(bool busy);
    void rebuildRows();
    void restyle();
    void fixTabOrder();
    QString query() const;

    void onActivated(int row);
    void onButton(int row, int id);
    void openArtist(int artistIndex);

    ArtistSearchField *m_field;
    PlainLabel *m_errorLine;
    Timer m_firstFrame;

    bool m_busy = false;
    std::optional<QString> m_error;
    JsonList m_artists;
    QList<Track> m_tracks;
    SongSelection *m_selection;
    // Bumped by every search; a reply for an older one is dropped.
    int m_generation = 0;
};
