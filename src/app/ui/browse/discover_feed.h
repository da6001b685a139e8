#pragma once
#include "platform/json.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Reading the Discover feed: the backend's maps stay maps until a track is
// played, queued or downloaded; these helpers pick out what the page shows.
namespace DiscoverFeed {

// One mood chip: a genre ("g:<id>") or a collection ("c:<id>").
struct Mood {
    QString key;
    QString label;
    QString kind; // "genre" or "collection"
};

// The maps of a list value: missing or null gives an empty list, elements
// that are not maps are dropped.
JsonList asMaps(const JsonValue &value);

// A track's id: an integer as it is, another number truncated, anything else
// read as a decimal integer; none when that fails.
std::optional<qint64> idOf(const JsonMap &track);

// The genres then the collections of the feed, in order.
QList<Mood> moods(const JsonMap &feed);

// The feed's channels: `featured_channels`, or `channels` when that is
// absent or null (an empty featured list is used as it is).
JsonList channels(const JsonMap &feed);

// The stations shown under the mood filter (all when there is none or the
// key names no mood): the channel's genre, collection or name contains the
// mood's label, ignoring case.
JsonList shownStations(const JsonList &channels, const QList<Mood> &moods, const std::optional<QString> &moodFilter);

// The first shown station, else the first channel, else none.
std::optional<JsonMap> spotlight(const JsonList &shown, const JsonList &channels);

// The maps whose id is in `ids`, in list order (empty for an empty set).
JsonList picked(const JsonList &maps, const QSet<qint64> &ids);

// Every id of the list that reads (for "select all").
QSet<qint64> allIds(const JsonList &maps);

// Where row `row` lands among the list's playable tracks (those with an audio
// URL); none when that row has no audio or is out of range.
std::optional<int> playableIndex(const JsonList &maps, int row);

// A value as text: texts as they are, numbers in decimal, absent/null empty.
QString text(const JsonValue &value);
// The first of `keys` whose value is a non-empty text-like value; else empty.
QString firstText(const JsonMap &map, std::initializer_list<const char *> keys);

// A map value's list of maps at `key` (see asMaps).
inline JsonList listAt(const JsonMap &map, const char *key) { return asMaps(map.value(QLatin1String(key))); }

} // namespace DiscoverFeed
