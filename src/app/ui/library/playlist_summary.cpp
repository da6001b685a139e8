/*
 * Reads one JSON element of the playlist list, throwing for a wrong shape or id and falling back
 * to a showable value for the other fields.
 */
#include "ui/library/playlist_summary.h"

#include "platform/errors.h"

namespace {
// Integers skip the double, which could not hold each value above 2^53; a fraction is cut towards
// zero, so 12.9 becomes 12.
qint64 wholeNumber(const JsonValue &value)
{
    return value.isInteger() ? value.toInteger() : qint64(value.toDouble());
}
} // namespace

PlaylistSummary PlaylistSummary::fromJson(const JsonValue &value)
{
    if (!value.isMap())
        throw TypeError(QStringLiteral("A playlist is not a map"));
    const JsonMap map = value.toMap();
    PlaylistSummary out;
    const JsonValue id = map.value(QLatin1String("id"));
    if (!Json::isNumber(id))
        throw TypeError(QStringLiteral("A playlist has no numeric id"));
    out.id = wholeNumber(id);

    const JsonValue title = map.value(QLatin1String("title"));
    // A title of another type is shown in its text form, so it does not fail the entry.
    if (Json::isAbsent(title))
        out.title = QStringLiteral("Playlist");
    else if (title.isString())
        out.title = title.toString();
    else
        out.title = Json::textForm(title);

    const JsonValue count = map.value(QLatin1String("track_count"));
    const JsonValue tracks = map.value(QLatin1String("tracks"));
    if (Json::isNumber(count))
        out.trackCount = wholeNumber(count);
    else if (tracks.isArray())
        out.trackCount = tracks.toArray().size();

    out.system = map.value(QLatin1String("system")).isTrue();
    return out;
}
