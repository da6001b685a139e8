/*
 * Stateless readers that turn the feed's loosely typed JSON into chips, station lists and track
 * selections. asMaps() and idOf() do the tolerant reading that the others build on: malformed
 * entries are skipped, not reported. Filtering keeps list order, so a row on the page still
 * matches its map.
 */
#include "ui/browse/discover_feed.h"

#include "ui/player/play_tracks.h"

#include <cmath>

namespace DiscoverFeed {

JsonList asMaps(const JsonValue &value)
{
    JsonList out;
    if (!value.isArray())
        return out;
    for (const JsonValue &element : value.toArray())
        if (element.isMap())
            out.append(element);
    return out;
}

std::optional<qint64> idOf(const JsonMap &track)
{
    const JsonValue id = track.value(QLatin1String("id"));
    if (id.isInteger())
        return id.toInteger();
    if (id.isDouble()) {
        const double d = id.toDouble();
        // Casting NaN, infinity or a value outside the qint64 range is undefined, so these are
        // refused first; the 9.0e18 bound sits just below the type's limit of about 9.22e18. After
        // that 12.9 gives 12 and -12.9 gives -12.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    if (Json::isAbsent(id))
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = Json::textForm(id).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return parsed;
}

QString text(const JsonValue &value)
{
    if (Json::isAbsent(value))
        return {};
    return Json::textForm(value);
}

QString firstText(const JsonMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const JsonValue value = map.value(QLatin1String(key));
        // The search stops at the first key that is present, even if its text is empty; later keys
        // are fallbacks for absent values only.
        if (!Json::isAbsent(value))
            return text(value);
    }
    return {};
}

QList<Mood> moods(const JsonMap &feed)
{
    // The prefix keeps ids from the two lists apart: genre 7 becomes "g:7" and collection 7
    // becomes "c:7", so a filter key names one kind.
    QList<Mood> out;
    for (const JsonValue &genre : listAt(feed, "genres")) {
        const JsonMap m = genre.toMap();
        out.append(Mood{QStringLiteral("g:") + text(m.value(QLatin1String("id"))), text(m.value(QLatin1String("name"))),
                        QStringLiteral("genre")});
    }
    for (const JsonValue &collection : listAt(feed, "collections")) {
        const JsonMap m = collection.toMap();
        out.append(Mood{QStringLiteral("c:") + text(m.value(QLatin1String("id"))), text(m.value(QLatin1String("name"))),
                        QStringLiteral("collection")});
    }
    return out;
}

JsonList channels(const JsonMap &feed)
{
    const JsonValue featured = feed.value(QLatin1String("featured_channels"));
    return asMaps(Json::isAbsent(featured) ? feed.value(QLatin1String("channels")) : featured);
}

JsonList shownStations(const JsonList &all, const QList<Mood> &moods, const std::optional<QString> &moodFilter)
{
    if (!moodFilter)
        return all;
    const Mood *mood = nullptr;
    for (const Mood &m : moods) {
        if (m.key == *moodFilter) {
            mood = &m;
            break;
        }
    }
    if (!mood)
        return all;
    // An empty label is contained in every string, so a mood without a name lets all stations
    // through.
    const QString needle = mood->label.toLower();
    JsonList out;
    for (const JsonValue &value : all) {
        const JsonMap c = value.toMap();
        const QString genre = firstText(c, {"genre", "genre_name"}).toLower();
        const QString collection = firstText(c, {"collection", "collection_name"}).toLower();
        const QString name = text(c.value(QLatin1String("name"))).toLower();
        if (genre.contains(needle) || collection.contains(needle) || name.contains(needle))
            out.append(value);
    }
    return out;
}

std::optional<JsonMap> spotlight(const JsonList &shown, const JsonList &all)
{
    if (!shown.isEmpty())
        return shown.at(0).toMap();
    if (!all.isEmpty())
        return all.at(0).toMap();
    return std::nullopt;
}

// Maps without a readable id are never picked; maps sharing an id are all picked.
JsonList picked(const JsonList &maps, const QSet<qint64> &ids)
{
    JsonList out;
    if (ids.isEmpty())
        return out;
    for (const JsonValue &value : maps) {
        const std::optional<qint64> id = idOf(value.toMap());
        if (id && ids.contains(*id))
            out.append(value);
    }
    return out;
}

QSet<qint64> allIds(const JsonList &maps)
{
    QSet<qint64> ids;
    for (const JsonValue &value : maps)
        if (const std::optional<qint64> id = idOf(value.toMap()))
            ids.insert(*id);
    return ids;
}

// Converts a page row to an index in the shorter list of playable tracks by counting the playable
// ones before it. With audio on rows 0 and 2 but not on row 1, row 2 gives 1 and row 1 gives none.
std::optional<int> playableIndex(const JsonList &maps, int row)
{
    if (row < 0 || row >= maps.size())
        return std::nullopt;
    if (playableTracksFromMaps(JsonList{maps.at(row)}).isEmpty())
        return std::nullopt;
    JsonList before;
    for (int i = 0; i < row; ++i)
        before.append(maps.at(i));
    return int(playableTracksFromMaps(before).size());
}

} // namespace DiscoverFeed
