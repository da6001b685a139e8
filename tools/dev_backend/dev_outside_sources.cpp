// What the outside music sources would answer the development backend:
// MusicBrainz artist records, Jamendo albums and artist pages, NetEase songs.
// All of it is made up; every song plays one of the generated audio files.
#include "dev_catalogue.h"

#include <algorithm>

namespace {
// Dates are free text as precise as the entry needs: "2009", "2001-10" and "1984-05-12" all occur.
// A null `label` marks an unused slot.
struct SeedTimeline {
    const char *label;
    const char *date;
};

// MusicBrainz's view of an artist: the catalogue artists with an mbid (found
// by name) and a few artists only MusicBrainz knows.
struct SeedMusicBrainz {
    // The key to the catalogue: seeding looks up the artist's id and albums by this name, so a
    // name the catalogue lacks gets id 0 and no album entries.
    const char *name;
    const char *mbid;
    const char *country;
    const char *type;
    int coverAlbumIndex; // -1: no picture
    SeedTimeline origin;
    // Slots a row leaves out are zero-initialised, so their `label` is null and seeding skips
    // them. A row with more than two extras needs a larger array here.
    SeedTimeline extra[2];
};

// Row order carries over to both MusicBrainz arrays, which are read by the same index.
const SeedMusicBrainz kMusicBrainz[] = {
    {"Lumen Drift", "5f0c2a7e-93b1-4d8e-a6c4-1e2b7d9f3a01", "GB", "Group", 0, {"Formed in Bristol", "2009"}, {}},
    {"Mara Solé", "a3d9e4f1-07c2-4b6a-9e15-6c8d2f4b7e02", "ES", "Person", 1, {"Born in Girona", "1984-05-12"}, {}},
    {"The Night Ferries", "c71b5e92-4af0-4e3d-8b27-93f1a6d0c503", "IE", "Group", 2, {"Formed in Cork", "1994"},
     {{"Hiatus after the last crossing tour", "2001-10"}}},
    {"Åsa Lindqvær", "e2f84c16-5b9d-4a70-b3e8-0d7c91a4f604", "NO", "Person", 6, {"Born in Tromsø", "1979-02-03"}, {}},
    {"Otis Vane", "0b6d3f58-c2e4-4197-a85b-f4e0c3d2b705", "US", "Person", 7, {"Born in Memphis", "1958-09-21"}, {}},
    // Only MusicBrainz knows these two.
    {"Meridian Choir", "9e4a1c37-6d25-4f8b-b0c9-2a5e7f13d806", "GB", "Choir", -1, {"Founded in York", "1971"},
     {{"First recording “Evensong at the Meridian”", "1978"}, {"Tour of the Baltic", "1985-06"}}},
    {"Cedar Smoke Trio", "4c8f2b61-e7a3-4d09-92b4-b1f6c0e5a907", "US", "Group", 1, {"Formed in Asheville", "2011"},
     {{"Debut “Porch Light”", "2013"}}},
};

struct SeedJamendoTrack {
    const char *title;
    // When the lookup of this id comes back empty, the song is left out and is not counted in the
    // album's track_count.
    int audioTrackId; // the catalogue track whose audio file it plays
};

// `artist` ties the album and its songs to an artist page, which compares names exactly, case
// included.
struct SeedJamendoAlbum {
    const char *jamendoAlbumId;
    const char *title;
    const char *artist;
    int releaseYear;
    int coverAlbumIndex;
    SeedJamendoTrack tracks[3];
};

// Track ids are handed out in this order, so a row inserted above others shifts the ids of all
// songs below it.
const SeedJamendoAlbum kJamendoAlbums[] = {
    {"245871", "Tidewater Sketches", "Lumen Drift", 2018, 3, {{"Tidewater", 13}, {"Estuary Lines", 14}, {"Slack Water", 15}}},
    // The same album as the catalogue's, as Jamendo has it.
    {"245100", "Glass Meridian", "Lumen Drift", 2014, 0, {{"Low Orbit", 1}, {"Prism Weather", 2}, {"Meridian", 4}}},
    {"245902", "Winter Harbour Demos", "Åsa Lindqvær", 2003, 6, {{"Harbour Ice", 25}, {"Frostljós (demo)", 26}, {"Polar Night Hum", 28}}},
};

// A page stores no list of songs or albums; jamendoArtist() collects them by `name`, which must be
// spelled as in kJamendoAlbums.
struct SeedJamendoArtist {
    const char *jamendoArtistId;
    const char *name;
    int coverAlbumIndex;
    const char *blurb;
};

const SeedJamendoArtist kJamendoArtists[] = {
    {"350112", "Lumen Drift", 0,
     "Lumen Drift is a Bristol duo that builds slow, glassy electronic pieces from modular synths and field recordings of "
     "the harbour. Their Jamendo uploads are sketches and early takes of what later became their albums."},
    {"350277", "Åsa Lindqvær", 6,
     "Åsa Lindqvær writes quiet Nordic folk for voice, nyckelharpa and a small pump organ, recorded mostly in one take in "
     "a wooden church outside Tromsø."},
};

// Ids are negative, which keeps them apart from the positive ids used for Jamendo songs.
struct SeedNetEaseTrack {
    qint64 id;
    const char *title;
    const char *albumTitle; // nullptr: none; "": empty
    int audioTrackId;       // 0: no audio (a VIP-only song)
};

// Written both to the artist entry and to each song, as neteaseTracksOfArtist() finds songs by
// this number alone.
const qint64 kNetEaseArtistId = 12138001;
const char *const kNetEaseArtistName = "陈默川";

const SeedNetEaseTrack kNetEaseTracks[] = {
    {-1001, "海风信笺", "潮汐日记", 17},
    {-1002, "旧站台", "潮汐日记", 21},
    {-1003, "Midnight Tea", nullptr, 23},
    {-1004, "慢车去海边", "潮汐日记", 29},
    {-1005, "白昼烟火", "", 33},
    {-1006, "雨夜来信 (VIP)", "潮汐日记", 0},
};

// Takes a position counted from 0, while the files count from 1: index 0 gives
// /media/covers/album-1.png. An index of -1 has to go through coverOrNull() instead.
QString coverUrlOfAlbum(int albumIndex) { return QStringLiteral("/media/covers/album-%1.png").arg(albumIndex + 1); }

// Both branches are spelled out as QJsonValue because the conditional operator needs one common
// type, and the null has to reach the JSON as null, not as an empty string.
QJsonValue coverOrNull(int albumIndex) { return albumIndex < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(coverUrlOfAlbum(albumIndex)); }

QString text(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

// Needs the catalogue's own artists, albums and tracks in place first, since it reads them through
// artistNamed(), albumsOfArtist() and track(). It appends without clearing, so a second call would
// double every list.
void DevCatalogue::seedOutsideSources()
{
    for (const SeedMusicBrainz &mb : kMusicBrainz) {
        // Empty for an artist only MusicBrainz knows; the entry then carries id 0.
        const QJsonObject known = artistNamed(text(mb.name));
        const QJsonValue image = coverOrNull(mb.coverAlbumIndex);
        m_musicBrainzArtists.append(QJsonObject{{QStringLiteral("id"), known.isEmpty() ? 0 : known.value(QStringLiteral("id")).toInteger()},
                                                {QStringLiteral("name"), text(mb.name)},
                                                {QStringLiteral("mbid"), text(mb.mbid)},
                                                {QStringLiteral("country"), text(mb.country)},
                                                {QStringLiteral("image_url"), image}});
        // The timeline is built in three groups: the origin, the albums by year, then the extras
        // in table order. It is not sorted across the groups, so an extra follows every album
        // whatever its date.
        QJsonArray timeline{QJsonObject{{QStringLiteral("label"), text(mb.origin.label)}, {QStringLiteral("date"), text(mb.origin.date)}}};
        QList<QJsonObject> albums;
        for (const QJsonValue &a : albumsOfArtist(text(mb.name)))
            albums.append(a.toObject());
        // std::sort is not stable, so albums of the same year may come out in either order.
        std::sort(albums.begin(), albums.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("release_year")).toInt() < b.value(QStringLiteral("release_year")).toInt();
        });
        // The year becomes a string because the other timeline entries have string dates.
        for (const QJsonObject &a : albums)
            timeline.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("Album “%1”").arg(a.value(QStringLiteral("title")).toString())},
                                        {QStringLiteral("date"), QString::number(a.value(QStringLiteral("release_year")).toInt())}});
        for (const SeedTimeline &entry : mb.extra)
            if (entry.label)
                timeline.append(QJsonObject{{QStringLiteral("label"), text(entry.label)}, {QStringLiteral("date"), text(entry.date)}});
        // Must be appended once for each entry added to m_musicBrainzArtists, with no skipping in
        // between: musicBrainzRecord() pairs the two arrays by position.
        m_musicBrainzRecords.append(QJsonObject{{QStringLiteral("mbid"), text(mb.mbid)},
                                                {QStringLiteral("name"), text(mb.name)},
                                                {QStringLiteral("country"), text(mb.country)},
                                                {QStringLiteral("type"), text(mb.type)},
                                                {QStringLiteral("image_url"), image},
                                                {QStringLiteral("timeline"), timeline}});
    }

    // One counter runs across all albums, and a skipped song uses up no id. When all songs are
    // found, the first album gets 8001 to 8003 and the second starts at 8004.
    qint64 nextJamendoTrackId = 8001;
    for (const SeedJamendoAlbum &album : kJamendoAlbums) {
        int count = 0;
        for (const SeedJamendoTrack &t : album.tracks) {
            const QJsonObject audio = track(t.audioTrackId);
            if (audio.isEmpty())
                continue;
            // Counted only after the audio was found, so track_count agrees with what
            // jamendoAlbumTracks() returns.
            ++count;
            // URL and duration both come from the catalogue track, so the stated length is that of
            // the audio actually played. The album id is kept on the song because the album row
            // holds no track list.
            m_jamendoTracks.append(QJsonObject{{QStringLiteral("id"), nextJamendoTrackId++},
                                               {QStringLiteral("title"), text(t.title)},
                                               {QStringLiteral("artist_name"), text(album.artist)},
                                               {QStringLiteral("audio_url"), audio.value(QStringLiteral("audio_url"))},
                                               {QStringLiteral("cover_url"), coverUrlOfAlbum(album.coverAlbumIndex)},
                                               {QStringLiteral("duration_sec"), audio.value(QStringLiteral("duration_sec"))},
                                               {QStringLiteral("album_title"), text(album.title)},
                                               {QStringLiteral("source"), QStringLiteral("jamendo")},
                                               {QStringLiteral("jamendo_album_id"), text(album.jamendoAlbumId)}});
        }
        // The id is 0 for each album, so only jamendo_album_id tells them apart. The row is added
        // even if none of its songs had audio, with a track_count of 0.
        m_jamendoAlbums.append(QJsonObject{{QStringLiteral("id"), 0},
                                           {QStringLiteral("title"), text(album.title)},
                                           {QStringLiteral("artist_name"), text(album.artist)},
                                           {QStringLiteral("jamendo_album_id"), text(album.jamendoAlbumId)},
                                           {QStringLiteral("track_count"), count},
                                           {QStringLiteral("release_year"), album.releaseYear},
                                           {QStringLiteral("cover_url"), coverUrlOfAlbum(album.coverAlbumIndex)}});
    }
    // The blurb is always stored; jamendoArtist() decides for each call whether to give it out.
    for (const SeedJamendoArtist &artist : kJamendoArtists)
        m_jamendoArtists.append(QJsonObject{{QStringLiteral("jamendo_artist_id"), text(artist.jamendoArtistId)},
                                            {QStringLiteral("name"), text(artist.name)},
                                            {QStringLiteral("image_url"), coverUrlOfAlbum(artist.coverAlbumIndex)},
                                            {QStringLiteral("ai_blurb"), text(artist.blurb)}});

    m_neteaseArtists.append(QJsonObject{{QStringLiteral("artist_id"), kNetEaseArtistId}, {QStringLiteral("name"), text(kNetEaseArtistName)}});
    for (const SeedNetEaseTrack &t : kNetEaseTracks) {
        // Unlike a Jamendo song, one without audio stays in the list, with an empty audio_url and
        // a duration of 30 seconds.
        const QJsonObject audio = track(t.audioTrackId);
        // As `id` is negative, subracting it adds: id -1001 gives netease_id 30011001, positive
        // and different for each song.
        QJsonObject song{{QStringLiteral("id"), t.id},
                         {QStringLiteral("title"), text(t.title)},
                         {QStringLiteral("artist_name"), text(kNetEaseArtistName)},
                         {QStringLiteral("audio_url"), audio.isEmpty() ? QString() : audio.value(QStringLiteral("audio_url")).toString()},
                         {QStringLiteral("cover_url"), coverUrlOfAlbum(5)},
                         {QStringLiteral("duration_sec"), audio.isEmpty() ? 30 : audio.value(QStringLiteral("duration_sec")).toInt()},
                         {QStringLiteral("source"), QStringLiteral("netease")},
                         {QStringLiteral("netease_id"), 30010000 - t.id},
                         {QStringLiteral("netease_artist_id"), kNetEaseArtistId}};
        // Keeps two cases apart for the client: nullptr leaves the album_title key out, while ""
        // sends the key with an empty string.
        if (t.albumTitle)
            song.insert(QStringLiteral("album_title"), text(t.albumTitle));
        m_neteaseTracks.append(song);
    }
}

// Finds the position by mbid, ignoring case, and takes the record at that position. The Jamendo
// part is worked out on each call, since seeding builds these records before the Jamendo lists are
// filled.
QJsonObject DevCatalogue::musicBrainzRecord(const QString &mbid) const
{
    for (qsizetype i = 0; i < m_musicBrainzArtists.size(); ++i) {
        if (m_musicBrainzArtists.at(i)[QStringLiteral("mbid")].toString().compare(mbid, Qt::CaseInsensitive) != 0)
            continue;
        // A copy, so the "jamendo" key added below never reaches the stored record.
        QJsonObject record = m_musicBrainzRecords.at(i).toObject();
        // The artist's Jamendo page, when it has one.
        QJsonValue jamendo = QJsonValue::Null;
        // The link runs through the catalogue: the record's name leads to the catalogue artist,
        // whose jamendo_artist_id leads to the page. An artist outside the catalogue therefore
        // gets null.
        const QJsonObject known = artistNamed(record.value(QStringLiteral("name")).toString());
        const QString jamendoId = known.value(QStringLiteral("jamendo_artist_id")).toString();
        // At most 80 songs, blurb included. An id that jamendoArtist() does not know would give an
        // empty object here, not null.
        if (!jamendoId.isEmpty())
            jamendo = jamendoArtist(jamendoId, 80, true);
        record.insert(QStringLiteral("jamendo"), jamendo);
        return record;
    }
    return {};
}

// Compares the id exactly and keeps the seeding order; an unknown id gives an empty array.
QJsonArray DevCatalogue::jamendoAlbumTracks(const QString &jamendoAlbumId) const
{
    QJsonArray out;
    for (const QJsonValue &t : m_jamendoTracks)
        if (t[QStringLiteral("jamendo_album_id")].toString() == jamendoAlbumId)
            out.append(t);
    return out;
}

// Finds the artist by id, then gathers songs and albums by the artist's name. Only songs are
// capped: with all audio found, a limit of 4 for "350112" gives the three of "Tidewater Sketches"
// and "Low Orbit", yet both albums.
QJsonObject DevCatalogue::jamendoArtist(const QString &jamendoArtistId, int limit, bool withBlurb) const
{
    for (const QJsonValue &a : m_jamendoArtists) {
        if (a[QStringLiteral("jamendo_artist_id")].toString() != jamendoArtistId)
            continue;
        const QString name = a[QStringLiteral("name")].toString();
        QJsonArray tracks;
        // The size is tested before each append, so a limit of 0 or less gives no songs.
        for (const QJsonValue &t : m_jamendoTracks)
            if (t[QStringLiteral("artist_name")].toString() == name && tracks.size() < limit)
                tracks.append(t);
        QJsonArray albums;
        for (const QJsonValue &album : m_jamendoAlbums)
            if (album[QStringLiteral("artist_name")].toString() == name)
                albums.append(album);
        // The ai_blurb key is present either way, so a reader can tell a withheld blurb (null)
        // from an unknown artist (empty object).
        return QJsonObject{{QStringLiteral("ai_blurb"), withBlurb ? a[QStringLiteral("ai_blurb")] : QJsonValue(QJsonValue::Null)},
                           {QStringLiteral("tracks"), tracks},
                           {QStringLiteral("albums"), albums},
                           {QStringLiteral("artist"), QJsonObject{{QStringLiteral("id"), jamendoArtistId},
                                                                  {QStringLiteral("name"), name},
                                                                  {QStringLiteral("image_url"), a[QStringLiteral("image_url")]}}}};
    }
    return {};
}

// An unknown artist id gives an empty array, and songs without audio are included.
QJsonArray DevCatalogue::neteaseTracksOfArtist(qint64 artistId) const
{
    QJsonArray out;
    for (const QJsonValue &t : m_neteaseTracks)
        if (t[QStringLiteral("netease_artist_id")].toInteger() == artistId)
            out.append(t);
    return out;
}
