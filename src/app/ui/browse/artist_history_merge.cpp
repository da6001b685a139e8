/*
 * Reads loosely typed JSON into lists and texts, and joins lists from several sources. Both merges
 * collect the keys of the target list, then append in order what has an unseen key, so the source
 * merged first keeps its version of an item.
 */
#include "ui/browse/artist_history_merge.h"

#include "ui/player/play_tracks.h"

#include <QSet>

QList<JsonMap> ArtistHistoryMerge::maps(const JsonValue &value)
{
    QList<JsonMap> out;
    if (!value.isArray())
        return out;
    const JsonList list = value.toArray();
    for (const JsonValue &item : list) {
        if (item.isMap())
            out.append(item.toMap());
    }
    return out;
}

QList<Track> ArtistHistoryMerge::tracksOf(const JsonValue &value)
{
    return playableTracksFromMaps(value.isArray() ? value.toArray() : JsonList());
}

std::optional<QString> ArtistHistoryMerge::text(const JsonValue &value)
{
    if (Json::isAbsent(value))
        return std::nullopt;
    if (value.isString())
        return value.toString();
    return Json::textForm(value);
}

std::optional<QString> ArtistHistoryMerge::nonEmptyText(const JsonValue &value)
{
    std::optional<QString> t = text(value);
    if (t && t->isEmpty())
        return std::nullopt;
    return t;
}

QString ArtistHistoryMerge::songKey(const Track &track)
{
    // "Blue Sky" by "Ana" and "BLUE SKY" by "ana" both give "blue sky|ana". The album is not part
    // of the key, so a song found on two albums is added once.
    return track.title.toLower() + QLatin1Char('|') + track.artistName.toLower();
}

QString ArtistHistoryMerge::albumKey(const JsonMap &album)
{
    // The title comes first, so albums match across sources whose ids differ. A title that is
    // present but empty ends the search with an empty key.
    for (const char *key : {"title", "id", "jamendo_album_id"}) {
        if (std::optional<QString> t = text(album.value(QLatin1String(key))))
            return t->toLower();
    }
    return QString();
}

void ArtistHistoryMerge::mergeTracks(QList<Track> &into, const QList<Track> &added)
{
    QSet<QString> seen;
    for (const Track &track : std::as_const(into))
        seen.insert(songKey(track));
    for (const Track &track : added) {
        const QString key = songKey(track);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        into.append(track);
    }
}

void ArtistHistoryMerge::mergeAlbums(QList<JsonMap> &into, const QList<JsonMap> &added)
{
    QSet<QString> seen;
    for (const JsonMap &album : std::as_const(into))
        seen.insert(albumKey(album));
    for (const JsonMap &album : added) {
        const QString key = albumKey(album);
        // An empty key cannot tell one album from another, so such an album is not added.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        into.append(album);
    }
}
