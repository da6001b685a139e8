/*
 * Builds a fixed music catalogue as JSON from seed tables and renders the matching covers and
 * audio with ffmpeg. The constructor joins the tables by album index and artist name into JSON
 * arrays, which the lookup methods then scan from start to end. prepareMedia() writes files whose
 * names use the same ids as the URLs in that JSON, and leaves files that already have content
 * alone. Ids are positions in the tables plus one, so inserting or moving an album, track or
 * channel renumbers what follows.
 */
#include "dev_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <deque>
#include <memory>

namespace {
// The artist and the cover are not stored here but taken from the album. albumIndex counts from 0
// and is used without a range check, so it must name an entry of kAlbums.
struct SeedTrack {
    const char *title;
    int albumIndex;
    // Used both for duration_sec and for the length of the rendered file, which keeps the two in
    // step.
    int seconds;
    int bpm;
    double root; // Hz of the tone the track is built on
};

// The artist name is the key that joins albums to kArtists and must be spelled the same in both,
// including case and accents.
struct SeedAlbum {
    const char *title;
    const char *artist;
    // Pasted into the ffmpeg gradient filter as its first colour, so it must be in a form ffmpeg
    // reads, such as 0x3b6ea5.
    const char *colour;
    const char *genre;
    int releaseYear;
};

struct SeedArtist {
    const char *name;
    const char *slug;
    const char *country;
    const char *mbid;            // nullptr: MusicBrainz does not know the artist
    const char *jamendoArtistId; // nullptr: not on Jamendo
};

// The first three albums, twelve tracks and three channels are the original
// catalogue: their ids, titles and order stay as they are (scripts and
// benches name them). Everything after them was added later.
const SeedAlbum kAlbums[] = {
    {"Glass Meridian", "Lumen Drift", "0x3b6ea5", "electronic", 2014},
    {"Salt & Cedar", "Mara Solé", "0xc9853a", "acoustic", 2009},
    {"Harbour Lights", "The Night Ferries", "0x7a3b69", "indie", 1998},
    {"Static Bloom", "Lumen Drift", "0x5b8c5a", "synthwave", 2021},
    {"夜明けの図書館", "Amane Kiriko", "0xd46a8c", "j-pop", 2017},
    {"雨巷回声", "苏晚舟", "0x4a6b8a", "c-pop", 2012},
    {"Frostljós", "Åsa Lindqvær", "0x8fb8d0", "folk", 2005},
    {"Copper Atlas", "Otis Vane", "0xb06a32", "funk", 1987},
    {"Compile Soul", "Byte Choir", "0x6a4fb0", "r&b", 2019},
    {"Luz de Cobre", "Inés Calderón", "0xc24a3a", "latin", 2016},
    {"Night Market Tapes", "Otis Vane", "0x2f7d7a", "funk", 1993},
};

// The order here does not set artist ids; those follow the first appearance in kAlbums. An artist
// without an entry still gets an id, name and cover, but no slug, country or outside ids.
const SeedArtist kArtists[] = {
    {"Lumen Drift", "lumen-drift", "GB", "5f0c2a7e-93b1-4d8e-a6c4-1e2b7d9f3a01", "350112"},
    {"Mara Solé", "mara-sole", "ES", "a3d9e4f1-07c2-4b6a-9e15-6c8d2f4b7e02", nullptr},
    {"The Night Ferries", "the-night-ferries", "IE", "c71b5e92-4af0-4e3d-8b27-93f1a6d0c503", nullptr},
    {"Amane Kiriko", "amane-kiriko", "JP", nullptr, nullptr},
    {"苏晚舟", "su-wanzhou", "CN", nullptr, nullptr},
    {"Åsa Lindqvær", "asa-lindqvaer", "NO", "e2f84c16-5b9d-4a70-b3e8-0d7c91a4f604", "350277"},
    {"Otis Vane", "otis-vane", "US", "0b6d3f58-c2e4-4197-a85b-f4e0c3d2b705", nullptr},
    {"Byte Choir", "byte-choir", "DE", nullptr, nullptr},
    {"Inés Calderón", "ines-calderon", "MX", nullptr, nullptr},
};

const SeedTrack kTracks[] = {
    {"Low Orbit", 0, 42, 118, 220.0},       {"Prism Weather", 0, 38, 124, 246.9},
    {"Cold Neon Rain", 0, 45, 110, 196.0},  {"Meridian", 0, 40, 120, 261.6},
    {"Cedar Smoke", 1, 36, 92, 293.7},      {"Tide Tables", 1, 41, 86, 329.6},
    {"Lantern Road", 1, 39, 96, 349.2},     {"Salt in the Air", 1, 44, 90, 392.0},
    {"Ferry at Midnight", 2, 37, 132, 174.6}, {"Quayside", 2, 43, 128, 185.0},
    {"Harbour Lights", 2, 40, 136, 207.7},  {"Last Crossing", 2, 46, 126, 233.1},
    // Added after the original twelve.
    {"Static Bloom", 3, 34, 122, 277.2},    {"Afterglow Protocol", 3, 38, 116, 233.1},
    {"Satellite Garden", 3, 31, 120, 207.7}, {"Soft Reboot", 3, 44, 112, 246.9},
    {"夜明けの図書館", 4, 40, 98, 329.6},   {"紙飛行機", 4, 35, 104, 349.2},
    {"Quiet Index", 4, 33, 100, 293.7},     {"月曜日の窓", 4, 42, 94, 392.0},
    {"雨巷回声", 5, 39, 84, 261.6},         {"青石板路", 5, 36, 88, 293.7},
    {"Paper Umbrella", 5, 32, 90, 329.6},   {"晚风信", 5, 45, 80, 220.0},
    {"Frostljós", 6, 41, 76, 196.0},        {"Norðurljós Waltz", 6, 37, 72, 220.0},
    {"Fjällvind", 6, 30, 80, 246.9},        {"Över Sjön", 6, 43, 78, 174.6},
    {"Copper Atlas", 7, 38, 108, 155.6},    {"Drive-In Static", 7, 33, 112, 174.6},
    {"Velvet Switchboard", 7, 46, 104, 164.8},
    {"C++ & R&B", 8, 36, 96, 233.1},        {"Segfault Serenade", 8, 34, 92, 207.7},
    {"Undefined Behaviour", 8, 40, 100, 261.6}, {"Merge Conflict Blues", 8, 31, 88, 196.0},
    {"Luz de Cobre", 9, 42, 102, 293.7},    {"Mañana Lenta", 9, 37, 96, 261.6},
    {"Corazón de Sal", 9, 35, 100, 329.6},  {"Canción del Faro", 9, 44, 94, 246.9},
    {"Night Market Tapes", 10, 39, 114, 185.0}, {"Neon Noodle Stand", 10, 32, 118, 207.7},
    {"Last Tram Home", 10, 45, 110, 164.8},
};

// albumIndex only picks the cover. The tracks come from matching genre against the albums, so the
// spelling must be identical: copper-funk shows the cover of album 8 but plays both funk albums,
// six tracks in all.
struct SeedChannel {
    const char *slug;
    const char *name;
    const char *description;
    const char *genre;
    const char *collection;
    int albumIndex;
};

// A channel plays the catalogue's albums of its genre.
const SeedChannel kChannels[] = {
    {"chill", "Chill Waves", "Slow electronic textures for late hours.", "electronic", "featured", 0},
    {"acoustic", "Porch Sessions", "Warm strings and quiet voices.", "acoustic", "featured", 1},
    {"indie", "Indie Hour", "Guitars from the harbour towns.", "indie", "featured", 2},
    // Added after the original three.
    {"synthwave", "Neon Drive", "Retro synths for long roads after dark.", "synthwave", "Late Night", 3},
    {"tokyo-pop", "Tokyo Morning", "Bright pop for the first train of the day.", "j-pop", "Around the World", 4},
    {"rain-lane", "Rain Lane", "Ballads for grey afternoons by the window.", "c-pop", "Around the World", 5},
    {"nordic-folk", "Northern Quiet", "Voices and strings from the far north.", "folk", "Quiet Hours", 6},
    {"copper-funk", "Copper Funk", "Basslines, horns and a dusty drum machine.", "funk", "Late Night", 7},
};

// Keeps "not known" as JSON null; converting a null pointer to a QString would give an empty
// string instead.
QJsonValue textOrNull(const char *text) { return text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(QJsonValue::Null); }

// Takes the index from 0 and names the file from 1: index 0 gives album-1.png. prepareMedia()
// builds the same name, so change both together.
QString coverUrlOfAlbum(int albumIndex) { return QStringLiteral("/media/covers/album-%1.png").arg(albumIndex + 1); }

// One ffmpeg run: the arguments before the output file, and the file. The
// file is written under a temporary name and renamed when ffmpeg succeeded,
// so a run cut short never leaves a file that looks complete.
struct MediaJob {
    // Holds only the input and encoding options; runJobs() adds the general options in front and
    // the temporary file name at the end.
    QStringList arguments;
    QString output;
};

// Waits up to two minutes for one process and moves its result into place. A process that did not
// start, crashed, timed out or returned a non-zero code counts as failed, and its partial file is
// deleted.
bool finish(QProcess &process, const QString &output)
{
    // The suffix is repeated at the end because ffmpeg picks the format from it: 1.mp3 is written
    // as 1.mp3.part.mp3. runJobs() must build the same name.
    const QString part = output + QStringLiteral(".part.") + QFileInfo(output).suffix();
    const bool ran = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran) {
        QTextStream(stderr) << "ffmpeg failed for " << output << ": " << QString::fromLocal8Bit(process.readAll()) << '\n';
        QFile::remove(part);
        return false;
    }
    // QFile::rename() does not overwrite, so an empty file left under the final name would make it
    // fail.
    QFile::remove(output);
    return QFile::rename(part, output);
}

// Runs the jobs with up to `parallel` ffmpeg processes at once.
bool runJobs(const QList<MediaJob> &jobs, int parallel)
{
    // A failed job is remembered but does not stop the others. `parallel` must be at least 1,
    // otherwise the first pass would read the front of an empty queue.
    bool ok = true;
    // QProcess can be neither copied nor moved, hence the pointers. Each output path travels with
    // its process because finish() needs it.
    std::deque<std::pair<std::unique_ptr<QProcess>, QString>> running;
    for (const MediaJob &job : jobs) {
        if (int(running.size()) >= parallel) {
            // Waits for the oldest process, not for whichever ends first. With four allowed, the
            // fifth job starts once the first has ended, even if the second was done earlier.
            ok &= finish(*running.front().first, running.front().second);
            running.pop_front();
        }
        auto process = std::make_unique<QProcess>();
        // Error text goes to the same channel as normal output, so the readAll() in finish() picks
        // it up.
        process->setProcessChannelMode(QProcess::MergedChannels);
        const QString part = job.output + QStringLiteral(".part.") + QFileInfo(job.output).suffix();
        // -y overwrites a partial file left by an interrupted run, and -nostdin keeps ffmpeg from
        // reading the terminal.
        process->start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                             QStringLiteral("-nostdin"), QStringLiteral("-y")}
                                                     + job.arguments + QStringList{part});
        running.emplace_back(std::move(process), job.output);
    }
    // The loop above leaves the last few processes running; they have to be waited for before
    // their QProcess objects are destroyed.
    for (auto &[process, output] : running)
        ok &= finish(*process, output);
    return ok;
}
} // namespace

DevCatalogue::DevCatalogue(QString dataDir, QString base) : m_dataDir(std::move(dataDir)), m_base(std::move(base))
{
    QStringList artistNames;
    for (int a = 0; a < int(std::size(kAlbums)); ++a) {
        const SeedAlbum &album = kAlbums[a];
        const QString artist = QString::fromUtf8(album.artist);
        // An artist is added at the first album that names them, and that album supplies the
        // cover. Lumen Drift has albums 1 and 4 but one entry, with id 1 and album-1.png.
        if (!artistNames.contains(artist)) {
            artistNames.append(artist);
            QJsonObject entry{{QStringLiteral("id"), artistNames.size()},
                              {QStringLiteral("name"), artist},
                              {QStringLiteral("cover_url"), coverUrlOfAlbum(a)}};
            for (const SeedArtist &seed : kArtists) {
                if (QString::fromUtf8(seed.name) != artist)
                    continue;
                entry.insert(QStringLiteral("slug"), QString::fromLatin1(seed.slug));
                entry.insert(QStringLiteral("country"), QString::fromLatin1(seed.country));
                entry.insert(QStringLiteral("mbid"), textOrNull(seed.mbid));
                entry.insert(QStringLiteral("jamendo_artist_id"), textOrNull(seed.jamendoArtistId));
            }
            m_artists.append(entry);
        }
        int count = 0;
        // Counted from the track table, so track_count follows when tracks are added. Each
        // comparison adds 0 or 1; Glass Meridian gets 4.
        for (const SeedTrack &t : kTracks)
            count += t.albumIndex == a;
        m_albums.append(QJsonObject{{QStringLiteral("id"), a + 1},
                                    {QStringLiteral("title"), QString::fromUtf8(album.title)},
                                    {QStringLiteral("owner_username"), artist},
                                    {QStringLiteral("cover_url"), coverUrlOfAlbum(a)},
                                    {QStringLiteral("track_count"), count},
                                    {QStringLiteral("release_year"), album.releaseYear},
                                    {QStringLiteral("genre"), QString::fromUtf8(album.genre)}});
    }
    for (int i = 0; i < int(std::size(kTracks)); ++i) {
        const SeedTrack &t = kTracks[i];
        const SeedAlbum &album = kAlbums[t.albumIndex];
        // The counts are computed from the position, so they are the same on every start: track 1
        // has 100 plays and 10 downloads, track 2 has 137 and 13.
        m_tracks.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                    {QStringLiteral("title"), QString::fromUtf8(t.title)},
                                    {QStringLiteral("artist_name"), QString::fromUtf8(album.artist)},
                                    {QStringLiteral("audio_url"), QStringLiteral("/media/audio/%1.mp3").arg(i + 1)},
                                    {QStringLiteral("cover_url"), coverUrlOfAlbum(t.albumIndex)},
                                    {QStringLiteral("duration_sec"), t.seconds},
                                    {QStringLiteral("album_title"), QString::fromUtf8(album.title)},
                                    {QStringLiteral("album_id"), t.albumIndex + 1},
                                    {QStringLiteral("bpm"), t.bpm},
                                    {QStringLiteral("play_count"), 100 + 37 * i},
                                    {QStringLiteral("download_count"), 10 + 3 * i},
                                    {QStringLiteral("source"), QStringLiteral("calimora")}});
    }
    for (int c = 0; c < int(std::size(kChannels)); ++c) {
        const SeedChannel &ch = kChannels[c];
        m_channels.append(QJsonObject{{QStringLiteral("id"), c + 1},
                                      {QStringLiteral("slug"), QString::fromLatin1(ch.slug)},
                                      {QStringLiteral("name"), QString::fromUtf8(ch.name)},
                                      {QStringLiteral("description"), QString::fromUtf8(ch.description)},
                                      {QStringLiteral("cover_url"), coverUrlOfAlbum(ch.albumIndex)},
                                      {QStringLiteral("genre"), QString::fromLatin1(ch.genre)},
                                      {QStringLiteral("collection"), QString::fromUtf8(ch.collection)}});
    }
    seedOutsideSources();
}

// Builds the path only and does not check that the file exists. The name matches the last part of
// audio_url.
QString DevCatalogue::audioPath(qint64 trackId) const { return QDir(m_dataDir).filePath(QStringLiteral("audio/%1.mp3").arg(trackId)); }

QString DevCatalogue::coverPath(const QString &name) const { return QDir(m_dataDir).filePath(QStringLiteral("covers/") + name); }

// Renders what is missing and returns false if at least one job failed. Files that did succeed
// stay, so the next call retries only the rest.
bool DevCatalogue::prepareMedia()
{
    QDir().mkpath(QDir(m_dataDir).filePath(QStringLiteral("audio")));
    QDir().mkpath(QDir(m_dataDir).filePath(QStringLiteral("covers")));
    QList<MediaJob> jobs;
    for (int a = 0; a < int(std::size(kAlbums)); ++a) {
        const QString path = coverPath(QStringLiteral("album-%1.png").arg(a + 1));
        // The size is 0 for a missing file as well as an empty one, so both are made again. A
        // changed colour shows only after the old cover is deleted.
        if (QFileInfo(path).size() > 0)
            continue;
        // A soft two-colour gradient per album.
        jobs.append({{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("gradients=s=512x512:c0=%1:c1=0x101018:x0=0:y0=0:x1=512:y1=512:nb_colors=2:duration=1")
                          .arg(QString::fromLatin1(kAlbums[a].colour)),
                      QStringLiteral("-frames:v"), QStringLiteral("1")},
                     path});
    }
    for (int i = 0; i < int(std::size(kTracks)); ++i) {
        const QString path = audioPath(i + 1);
        // As with covers, a new title, length, tempo or root note does not reach a file that
        // already exists.
        if (QFileInfo(path).size() > 0)
            continue;
        const SeedTrack &t = kTracks[i];
        // A gentle arpeggio over the track's root note, so tracks sound apart.
        const QString f = QString::number(t.root, 'f', 1);
        // Seconds per beat: 120 bpm gives 0.5000 and 118 bpm gives 0.5085.
        const QString beat = QString::number(60.0 / t.bpm, 'f', 4);
        // Each beat moves one step through four notes, 4 semitones apart, then starts over: a root
        // of 220 Hz gives about 220, 277, 349 and 440. Within a beat the loudness falls from full
        // to 40 percent. The last term adds a quiet, steady tone an octave below the root.
        const QString expr =
            QStringLiteral("0.2*sin(2*PI*%1*pow(2,floor(mod(t/%2,4))*4/12)*t)*(1-0.6*mod(t/%2,1))+0.08*sin(2*PI*%1/2*t)")
                .arg(f, beat);
        // The quotes around the expression keep its commas from being read by ffmpeg as separators
        // between filters.
        jobs.append({{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("aevalsrc='%1':s=44100:d=%2").arg(expr).arg(t.seconds),
                      QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                      QStringLiteral("-b:a"), QStringLiteral("128k"),
                      QStringLiteral("-metadata"), QStringLiteral("title=") + QString::fromUtf8(t.title),
                      QStringLiteral("-metadata"), QStringLiteral("artist=") + QString::fromUtf8(kAlbums[t.albumIndex].artist)},
                     path});
    }
    // ffmpeg makes these on one core each; a few at once keep the first
    // start short without taking the whole machine.
    const int parallel = std::clamp(QThread::idealThreadCount(), 1, 4);
    // The lower bound of 1 also meets what runJobs() needs, and a machine with 16 threads still
    // runs only 4 at once.
    return runJobs(jobs, parallel);
}

// An empty object means there is no such track; callers test for it with isEmpty(). album(),
// channel() and artistNamed() answer the same way.
QJsonObject DevCatalogue::track(qint64 id) const
{
    for (const QJsonValue &t : m_tracks)
        if (t[QStringLiteral("id")].toInteger() == id)
            return t.toObject();
    return {};
}

QJsonObject DevCatalogue::album(qint64 id) const
{
    for (const QJsonValue &a : m_albums)
        if (a[QStringLiteral("id")].toInteger() == id)
            return a.toObject();
    return {};
}

// The slug must match exactly, including case, unlike the artist lookups below.
QJsonObject DevCatalogue::channel(const QString &slug) const
{
    for (const QJsonValue &c : m_channels)
        if (c[QStringLiteral("slug")].toString() == slug)
            return c.toObject();
    return {};
}

QJsonArray DevCatalogue::tracksOfAlbum(qint64 albumId) const
{
    QJsonArray out;
    for (const QJsonValue &t : m_tracks)
        if (t[QStringLiteral("album_id")].toInteger() == albumId)
            out.append(t);
    return out;
}

QJsonArray DevCatalogue::tracksOfChannel(const QString &slug) const
{
    // An unknown slug gives an empty object and so an empty genre. No album in kAlbums has one, so
    // the result is an empty array.
    const QJsonObject ch = channel(slug);
    QJsonArray out;
    for (const QJsonValue &t : m_tracks) {
        const qint64 albumId = t[QStringLiteral("album_id")].toInteger();
        // A track without an album_id reads as 0, which no seeded album uses, so it is left out.
        if (album(albumId).isEmpty())
            continue;
        // Channels play the albums of their genre.
        const int index = int(albumId) - 1;
        // Goes from the id back to the table position, so album 8 is kAlbums[7]. The range check
        // keeps an id from outside the table from reading past its end.
        if (index >= 0 && index < int(std::size(kAlbums)) && QString::fromLatin1(kAlbums[index].genre) == ch[QStringLiteral("genre")].toString())
            out.append(t);
    }
    return out;
}

// Ignores case but not accents: "mara solé" finds the artist, "Mara Sole" does not.
QJsonObject DevCatalogue::artistNamed(const QString &name) const
{
    for (const QJsonValue &a : m_artists)
        if (a[QStringLiteral("name")].toString().compare(name, Qt::CaseInsensitive) == 0)
            return a.toObject();
    return {};
}

// Albums keep the artist under owner_username, which the constructor fills with the artist's name.
// Otis Vane gets albums 8 and 11.
QJsonArray DevCatalogue::albumsOfArtist(const QString &name) const
{
    QJsonArray out;
    for (const QJsonValue &a : m_albums)
        if (a[QStringLiteral("owner_username")].toString().compare(name, Qt::CaseInsensitive) == 0)
            out.append(a);
    return out;
}

// Results keep the catalogue order, so an artist's albums follow one another: Otis Vane gets
// tracks 29 to 31, then 40 to 42. An unknown name gives an empty array.
QJsonArray DevCatalogue::tracksOfArtist(const QString &name) const
{
    QJsonArray out;
    for (const QJsonValue &t : m_tracks)
        if (t[QStringLiteral("artist_name")].toString().compare(name, Qt::CaseInsensitive) == 0)
            out.append(t);
    return out;
}
