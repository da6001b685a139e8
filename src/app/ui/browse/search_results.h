#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// How the search page reads the backend's loose replies and merges the
// MusicBrainz artists into its own.
namespace SearchResults {

// A value that is not a list counts as an empty list; items that are not
// maps are dropped; each map is copied with its keys as text.
QList<JsonMap> maps(const JsonValue &value);
// The playable tracks of a reply's list of track maps (read as maps() does).
QList<Track> playableTracks(const JsonValue &value);
// A reply value as text: absent or null gives the empty text, any other
// value that is not text its text form.
QString textOf(const JsonValue &value);
// The number of words of a query (split at runs of white space).
int wordCount(const QString &query);
// Whether the MusicBrainz supplement is asked for: not when the search gave
// artists and the query has more than 4 words.
bool wantsArtistSupplement(bool hasArtists, const QString &query);
// Appends the reply's artists whose names (ignoring case) are new and not
// empty, each as the map of its id, name, mbid, country and image_url.
void mergeArtistSupplement(QList<JsonMap> &artists, const JsonValue &reply);
// The path of a Jamendo album: the id is one path segment whatever it holds
// ("/" and "?" are encoded); none for an id that is no segment ("", "." or
// "..", see pathSegment()).
std::optional<QString> jamendoAlbumPath(const QString &id);

} // namespace SearchResults
