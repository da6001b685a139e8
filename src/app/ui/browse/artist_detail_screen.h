#pragma once
#include "domain/models/track.h"
#include "platform/json.h"
#include "ui/browse/catalog_page.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class ArtistEraChips;
class BusyButton;
class ClmButton;
class PlainLabel;
class SongSelection;

// One artist's catalogue, narrowed by era or album: a summary, a play-all
// button, the era chips, the albums and the songs. A load with an era keeps
// the chips and replaces the albums; a load with an album keeps both; a load
// without a filter replaces both.
class ArtistDetailScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit ArtistDetailScreen(QString name, QWidget *parent = nullptr);
    ~ArtistDetailScreen() override;

    const QString &name() const { return m_name; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    // The songs of the present filter (playable ones only).
    const QList<Track> &tracks() const { return m_tracks; }
    // The album maps shown.
    const JsonList &albums() const { return m_albums; }
    const QStringList &eras() const { return m_eras; }
    const std::optional<QString> &selectedEra() const { return m_selectedEra; }
    const std::optional<QString> &selectedAlbum() const { return m_selectedAlbum; }
    const QSet<qint64> &selectedIds() const;

    ClmButton *titlePlayButton() const { return m_titlePlay; }
    PlainLabel *summaryLine() const { return m_summary; }
    BusyButton *playAllButton() const { return m_playAll; }
    PlainLabel *eraHeading() const { return m_eraHeading; }
    ArtistEraChips *eraChips() const { return m_chips; }
    BusyButton *playEraButton() const { return m_playEra; }

    // Loads the catalogue with the filters given (an empty one is not sent).
    // True when it succeeded and no newer load overtook it.
    QCoro::Task<bool> load(std::optional<QString> era = std::nullopt, std::optional<QString> album = std::nullopt);
    // Loads the album at `index` of the albums and plays its songs.
    QCoro::Task<> openAlbum(int index);

    // The playable tracks of an album map's own track list.
    static QList<Track> albumTracks(const JsonMap &album);
    // The title an album map shows ("Album" when it has none).
    static QString albumTitle(const JsonMap &album);
    // "2001 · 12 tracks": the year when known, the track count (else the
    // number of its own playable tracks) and the word for tracks.
    static QString albumSubtitle(const JsonMap &album, const QString &tracksWord);

    // The row shown for the album at `index`, and for the song at `index`.
    int albumRow(int index) const;
    int songRow(int index) const;

private:
    void refresh();
    void updateHeader();
    void rebuildRows();
    void showBody();
    void restyle();
    void fixTabOrder();
    void playAll();

    void onActivated(int row);
    void onButton(int row, int id);

    QString m_name;
    ClmButton *m_titlePlay;
    PlainLabel *m_summary;
    BusyButton *m_playAll;
    PlainLabel *m_eraHeading;
    ArtistEraChips *m_chips;
    BusyButton *m_playEra;

    bool m_loading = true;
    std::optional<QString> m_error;
    QList<Track> m_tracks;
    JsonList m_albums;
    QStringList m_eras;
    std::optional<QString> m_selectedEra;
    std::optional<QString> m_selectedAlbum;
    SongSelection *m_selection;
    // Bumped by every load; a reply for an older one is dropped.
    int m_generation = 0;
};
