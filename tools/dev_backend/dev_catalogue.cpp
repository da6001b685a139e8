#include "dev_catalogue.h"

#include "media_fixtures.h"

#include <QDir>
#include <QFileInfo>

namespace {
struct SeedTrack {
    const char *title;
    int albumIndex;
    int seconds;
    int bpm;
    double root; // Hz of the tone the track is built on
};

struct SeedAlbum {
    const char *title;
    const char *artist;
    const char *colour;
    const char *genre;
};

const SeedAlbum kAlbums[] = {
    {"Glass Meridian", "Lumen Drift", "0x3b6ea5", "electronic"},
    {"Salt & Cedar", "Mara Solé", "0xc9853a", "acoustic"},
    {"Harbour Lights", "The Night Ferries", "0x7a3b69", "indie"},
};

const SeedTrack kTracks[] = {
    {"Low Orbit", 0, 42, 118, 220.0},       {"Prism Weather", 0, 38, 124, 246.9},
    {"Cold Neon Rain", 0, 45, 110, 196.0},  {"Meridian", 0, 40, 120, 261.6},
    {"Cedar Smoke", 1, 36, 92, 293.7},      {"Tide Tables", 1, 41, 86, 329.6},
    {"Lantern Road", 1, 39, 96, 349.2},     {"Salt in the Air", 1, 44, 90, 392.0},
    {"Ferry at Midnight", 2, 37, 132, 174.6}, {"Quayside", 2, 43, 128, 185.0},
    {"Harbour Lights", 2, 40, 136, 207.7},  {"Last Crossing", 2, 46, 126, 233.1},
};

struct SeedChannel {
    const char *slug;
    const char *name;
    const char *description;
    const char *genre;
    int albumIndex;
};

const SeedChannel kChannels[] = {
    {"chill", "Chill Waves", "Slow electronic textures for late hours.", "electronic", 0},
    {"acoustic", "Porch Sessions", "Warm strings and quiet voices.", "acoustic", 1},
    {"indie", "Indie Hour", "Guitars from the harbour towns.", "indie", 2},
};
} // namespace

DevCatalogue::DevCatalogue(QString dataDir, QString base) : m_dataDir(std::move(dataDir)), m_base(std::move(base))
{
    QStringList artistNames;
    for (int a = 0; a < int(std::size(kAlbums)); ++a) {
        const SeedAlbum &album = kAlbums[a];
        const QString artist = QString::fromUtf8(album.artist);
        if (!artistNames.contains(artist)) {
            artistNames.append(artist);
            m_artists.append(QJsonObject{{QStringLiteral("id"), artistNames.size()},
                                         {QStringLiteral("name"), artist},
                                         {QStringLiteral("cover_url"), QStringLiteral("/media/covers/album-%1.png").arg(a + 1)}});
        }
        int count = 0;
        for (const SeedTrack &t : kTracks)
            count += t.albumIndex == a;
        m_albums.append(QJsonObject{{QStringLiteral("id"), a + 1},
                                    {QStringLiteral("title"), QString::fromUtf8(album.title)},
                                    {QStringLiteral("owner_username"), artist},
                                    {QStringLiteral("cover_url"), QStringLiteral("/media/covers/album-%1.png").arg(a + 1)},
                                    {QStringLiteral("track_count"), count}});
    }
    for (int i = 0; i < int(std::size(kTracks)); ++i) {
        const SeedTrack &t = kTracks[i];
        const SeedAlbum &album = kAlbums[t.albumIndex];
        m_tracks.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                    {QStringLiteral("title"), QString::fromUtf8(t.title)},
                                    {QStringLiteral("artist_name"), QString::fromUtf8(album.artist)},
                                    {QStringLiteral("audio_url"), QStringLiteral("/media/audio/%1.mp3").arg(i + 1)},
                                    {QStringLiteral("cover_url"), QStringLiteral("/media/covers/album-%1.png").arg(t.albumIndex + 1)},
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
                                      {QStringLiteral("cover_url"), QStringLiteral("/media/covers/album-%1.png").arg(ch.albumIndex + 1)},
                                      {QStringLiteral("genre"), QString::fromLatin1(ch.genre)},
                                      {QStringLiteral("collection"), QStringLiteral("featured")}});
    }
}

QString DevCatalogue::audioPath(qint64 trackId) const { return QDir(m_dataDir).filePath(QStringLiteral("audio/%1.mp3").arg(trackId)); }

QString DevCatalogue::coverPath(const QString &name) const { return QDir(m_dataDir).filePath(QStringLiteral("covers/") + name); }

bool DevCatalogue::prepareMedia()
{
    bool ok = true;
    QDir().mkpath(QDir(m_dataDir).filePath(QStringLiteral("audio")));
    QDir().mkpath(QDir(m_dataDir).filePath(QStringLiteral("covers")));
    for (int a = 0; a < int(std::size(kAlbums)); ++a) {
        const QString path = coverPath(QStringLiteral("album-%1.png").arg(a + 1));
        if (QFileInfo(path).size() > 0)
            continue;
        // A soft two-colour gradient per album.
        ok &= MediaFixtures::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("gradients=s=512x512:c0=%1:c1=0x101018:x0=0:y0=0:x1=512:y1=512:nb_colors=2:duration=1")
                                            .arg(QString::fromLatin1(kAlbums[a].colour)),
                                        QStringLiteral("-frames:v"), QStringLiteral("1"), path});
    }
    for (int i = 0; i < int(std::size(kTracks)); ++i) {
        const QString path = audioPath(i + 1);
        if (QFileInfo(path).size() > 0)
            continue;
        const SeedTrack &t = kTracks[i];
        // A gentle arpeggio over the track's root note, so tracks sound apart.
        const QString f = QString::number(t.root, 'f', 1);
        const QString beat = QString::number(60.0 / t.bpm, 'f', 4);
        const QString expr =
            QStringLiteral("0.2*sin(2*PI*%1*pow(2,floor(mod(t/%2,4))*4/12)*t)*(1-0.6*mod(t/%2,1))+0.08*sin(2*PI*%1/2*t)")
                .arg(f, beat);
        ok &= MediaFixtures::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("aevalsrc='%1':s=44100:d=%2").arg(expr).arg(t.seconds),
                                        QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                        QStringLiteral("-b:a"), QStringLiteral("128k"),
                                        QStringLiteral("-metadata"), QStringLiteral("title=") + QString::fromUtf8(t.title),
                                        QStringLiteral("-metadata"), QStringLiteral("artist=") + QString::fromUtf8(kAlbums[t.albumIndex].artist),
                                        path});
    }
    return ok;
}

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
    const QJsonObject ch = channel(slug);
    QJsonArray out;
    for (const QJsonValue &t : m_tracks) {
        const qint64 albumId = t[QStringLiteral("album_id")].toInteger();
        if (album(albumId).isEmpty())
            continue;
        // Channels play the albums of their genre.
        const int index = int(albumId) - 1;
        if (index >= 0 && index < int(std::size(kAlbums)) && QString::fromLatin1(kAlbums[index].genre) == ch[QStringLiteral("genre")].toString())
            out.append(t);
    }
    return out;
}
