/*
 * Turns loosely shaped JSON into lists and texts the search page can use directly. maps() is the
 * base through which playableTracks() and mergeArtistSupplement() read their input, and textOf()
 * gives the names that a merge compares. No results are kept between calls.
 */
#include "ui/browse/search_results.h"

#include "ui/browse/path_segment.h"
#include "ui/player/play_tracks.h"

#include <QRegularExpression>
#include <QSet>

namespace SearchResults {

QList<JsonMap> maps(const JsonValue &value)
{
    QList<JsonMap> out;
    if (!value.isArray())
        return out;
    const JsonList list = value.toArray();
    for (const JsonValue &item : list) {
        if (!item.isMap())
            continue;
        const JsonMap source = item.toMap();
        JsonMap copy;
        // A key that is not text is converted, so that lookups by a text key work on the copy.
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            copy.insert(it.key().isString() ? it.key().toString() : Json::textForm(it.key()), it.value());
        out.append(copy);
    }
    return out;
}

QList<Track> playableTracks(const JsonValue &value)
{
    JsonList list;
    for (const JsonMap &map : maps(value))
        list.append(map);
    return playableTracksFromMaps(list);
}

QString textOf(const JsonValue &value)
{
    if (Json::isAbsent(value))
        return QString();
    return value.isString() ? value.toString() : Json::textForm(value);
}

int wordCount(const QString &query)
{
    // Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Skipping empty parts makes a blank query count 0 words, not 1.
    return int(query.trimmed().split(space, Qt::SkipEmptyParts).size());
}

// With artists found, a query of 4 words still asks and one of 5 does not; without artists the
// length does not matter.
bool wantsArtistSupplement(bool hasArtists, const QString &query) { return !(hasArtists && wordCount(query) > 4); }

// The set of seen names grows with each added row, so repeats within the reply are dropped too:
// with "Blue" present, a reply of "BLUE", "Red" and "red" adds only "Red".
void mergeArtistSupplement(QList<JsonMap> &artists, const JsonValue &reply)
{
    QSet<QString> seen;
    for (const JsonMap &artist : std::as_const(artists))
        seen.insert(textOf(artist.value(QStringLiteral("name"))).toLower());
    const QList<JsonMap> found = maps(reply.toMap().value(QStringLiteral("artists")));
    for (const JsonMap &artist : found) {
        const QString name = textOf(artist.value(QStringLiteral("name")));
        const QString key = name.toLower();
        if (name.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        JsonMap row;
        row.insert(QStringLiteral("id"), artist.value(QStringLiteral("id")));
        row.insert(QStringLiteral("name"), name);
        row.insert(QStringLiteral("mbid"), artist.value(QStringLiteral("mbid")));
        row.insert(QStringLiteral("country"), artist.value(QStringLiteral("country")));
        row.insert(QStringLiteral("image_url"), artist.value(QStringLiteral("image_url")));
        artists.append(row);
    }
}

std::optional<QString> jamendoAlbumPath(const QString &id)
{
    const std::optional<QString> segment = pathSegment(id);
    if (!segment)
        return std::nullopt;
    return QStringLiteral("/api/discover/jamendo/album/") + *segment;
}

} // namespace SearchResults
