#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The development backend's catalogue: artists, albums, channels and tracks,
// with audio and covers generated into a data folder on first start. Beside
// its own catalogue it keeps what the outside music sources the backend talks
// to would answer (MusicBrainz records, Jamendo albums, NetEase songs), all
// made up and all playing the generated audio.
class DevCatalogue {
public:
    // `base` is the backend's own URL, for absolute media links.
    DevCatalogue(QString dataDir, QString base);

    // Generates any media file that is missing, several at a time. False
    // when ffmpeg fails.
    bool prepareMedia();

    const QString &dataDir() const { return m_dataDir; }
    const QString &base() const { return m_base; }
    QString audioPath(qint64 trackId) const;
    QString coverPath(const QString &name) const;

    const QJsonArray &tracks() const { return m_tracks; }
    const QJsonArray &albums() const { return m_albums; }
    const QJsonArray &channels() const { return m_channels; }
    const QJsonArray &artists() const { return m_artists; }
    QJsonObject track(qint64 id) const;
    QJsonObject album(qint64 id) const;
    QJsonObject channel(const QString &slug) const;
    QJsonArray tracksOfAlbum(qint64 albumId) const;
    QJsonArray tracksOfChannel(const QString &slug) const;

    // The catalogue artist of this name (ignoring case), or an empty map.
    QJsonObject artistNamed(const QString &name) const;
    // The catalogue's albums and tracks of an artist (name ignoring case).
    QJsonArray albumsOfArtist(const QString &name) const;
    QJsonArray tracksOfArtist(const QString &name) const;

    // MusicBrainz: every artist it knows (catalogue artists with an mbid and
    // a few only it knows), as {id, name, mbid, country, image_url}.
    const QJsonArray &musicBrainzArtists() const { return m_musicBrainzArtists; }
    // The full record of an mbid (image, country, timeline, Jamendo part),
    // or an empty map for an unknown one.
    QJsonObject musicBrainzRecord(const QString &mbid) const;

    // Jamendo: albums as search rows ({id 0, title, artist_name,
    // jamendo_album_id, ...}), their tracks, and the artists' pages.
    const QJsonArray &jamendoAlbums() const { return m_jamendoAlbums; }
    QJsonArray jamendoAlbumTracks(const QString &jamendoAlbumId) const;
    // Every Jamendo track, album by album (source "jamendo").
    const QJsonArray &jamendoTracks() const { return m_jamendoTracks; }
    // {ai_blurb, tracks, albums, artist} of a Jamendo artist id; empty when
    // unknown. `limit` caps the tracks; without `withBlurb` ai_blurb is null.
    QJsonObject jamendoArtist(const QString &jamendoArtistId, int limit, bool withBlurb) const;

    // NetEase: the artists it knows ({artist_id, name}) and their songs
    // (negative ids, source "netease").
    const QJsonArray &neteaseArtists() const { return m_neteaseArtists; }
    const QJsonArray &neteaseTracks() const { return m_neteaseTracks; }
    QJsonArray neteaseTracksOfArtist(qint64 artistId) const;

private:
    void seedOutsideSources();

    QString m_dataDir;
    QString m_base;
    QJsonArray m_artists;
    QJsonArray m_albums;
    QJsonArray m_channels;
    QJsonArray m_tracks;
    QJsonArray m_musicBrainzArtists;
    QJsonArray m_musicBrainzRecords;   // by position: the record of m_musicBrainzArtists[i]
    QJsonArray m_jamendoAlbums;
    QJsonArray m_jamendoTracks;        // each with its "jamendo_album_id"
    QJsonArray m_jamendoArtists;       // {jamendo_artist_id, name, image_url, ai_blurb}
    QJsonArray m_neteaseArtists;
    QJsonArray m_neteaseTracks;        // each with "netease_artist_id"
};
