#pragma once
#include "ui/browse/artist_history_loader.h"
#include "ui/browse/catalog_page.h"

#include <QSet>

#include <optional>

class BusyButton;
class ClmButton;
class NetworkImage;
class PlainLabel;
class SongSelection;
class SongSelectToolbar;

// One artist as several sources know it: the backend's catalogue, the
// MusicBrainz record (picture, country, timeline), the Jamendo catalogue
// with its AI biography, and a track search by name when none of them has
// songs. Songs and albums are merged without repeats; the user plays all
// songs, a selection, one song's place in the list or an album.
class ArtistHistoryScreen : public CatalogPage {
    Q_OBJECT
public:
    static constexpr int kPictureSize = 88;
    static constexpr int kTimelineRows = 12;

    explicit ArtistHistoryScreen(QString name, std::optional<QString> mbid = std::nullopt, std::optional<QString> jamendoArtistId = std::nullopt, QWidget *parent = nullptr);
    ~ArtistHistoryScreen() override;

    QString name() const { return m_name; }
    bool isLoading() const { return m_loading; }
    // What the load gathered (the MusicBrainz id in use, picture, country,
    // biography, songs, albums and timeline).
    const ArtistHistory &history() const { return m_history; }
    // The error line's text (empty when none).
    QString errorText() const;
    const QSet<qint64> &selectedIds() const;

    // Plays `tracks` from `start` under `label` (the artist's name when
    // none) and opens the player; nothing for an empty list. An album still
    // being fetched no longer plays.
    QCoro::Task<> play(QList<Track> tracks, std::optional<QString> label = std::nullopt, int start = 0);
    // Plays an album: its own songs, else those the backend gives for its
    // id, else those Jamendo gives for its Jamendo id (none for "", "." or
    // ".."). A failure shows in a snack bar. The fetch is dropped once
    // another album or song is played from the page.
    QCoro::Task<> playAlbum(JsonMap album);
    // Adds the selected songs after the current one in the queue.
    void queueSelection();

    ClmButton *playAllIconButton() const { return m_playAllIcon; }
    BusyButton *playAllButton() const { return m_playAll; }
    NetworkImage *picture() const { return m_picture; }
    PlainLabel *pictureFallback() const { return m_letter; }
    PlainLabel *nameLabel() const { return m_nameLabel; }
    PlainLabel *summaryLine() const { return m_summary; }
    PlainLabel *bioHeading() const { return m_bioHeading; }
    PlainLabel *bioText() const { return m_bio; }
    PlainLabel *errorLine() const { return m_errorLine; }
    SongSelectToolbar *selectionToolbar() const;

    // The letter the picture's stand-in shows: the name's first, in upper
    // case, "?" for an empty name.
    static QString initialOf(const QString &name);

Q_SIGNALS:
    // The load has finished and its results are shown.
    void loaded();

private:
    QCoro::Task<> load();
    void apply(ArtistHistory history);
    void restyle();
    void updateHeader();
    void rebuildRows();
    void playFrom(int index);
    // A new choice of what to play: an album fetch under way is no longer
    // wanted (its busy line goes). Returns the new album generation.
    quint64 newAlbumChoice();
    void onActivated(int row);
    void onButton(int row, int button);
    static QString albumTitle(const JsonMap &album);

    QString m_name;
    std::optional<QString> m_mbid;
    std::optional<QString> m_jamendoArtistId;

    bool m_loading = true;
    // The failure text, or (when m_nothingFound) the "nothing found" text in
    // the current language.
    std::optional<QString> m_error;
    bool m_nothingFound = false;
    ArtistHistory m_history;
    SongSelection *m_selection;
    // Choices of what to play; only the newest album fetch's reply plays.
    quint64 m_albumGeneration = 0;

    ClmButton *m_playAllIcon;
    NetworkImage *m_picture;
    PlainLabel *m_letter;
    PlainLabel *m_nameLabel;
    PlainLabel *m_summary;
    PlainLabel *m_bioHeading;
    PlainLabel *m_bio;
    PlainLabel *m_errorLine;
    BusyButton *m_playAll;
};
