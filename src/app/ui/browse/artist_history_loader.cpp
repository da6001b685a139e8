/*
 * Asks several backend endpoints about one artist and folds the replies into a single
 * ArtistHistory. The order of the steps matters: the search can supply the id that the record step
 * needs, and the last search runs only if the song list is still empty. Picture and country keep
 * the first value found, songs and albums are merged by key, and a later biography replaces an
 * earlier one. Each request has its own try block, so a failure is logged and the next step goes
 * on with what is there.
 */
#include "ui/browse/artist_history_loader.h"

#include "domain/api/api_client.h"
#include "platform/log.h"
#include "ui/browse/artist_history_merge.h"
#include "ui/browse/path_segment.h"

namespace {
using Merge = ArtistHistoryMerge;
using Query = ApiClient::Query;

QString key(const char *name) { return QString::fromLatin1(name); }

JsonValue field(const JsonMap &map, const char *name) { return map.value(key(name)); }

// Fills a slot once. If the search has given a picture, the one in the MusicBrainz record is
// ignored.
void takeFirst(std::optional<QString> &slot, const std::optional<QString> &value)
{
    if (!slot && value)
        slot = value;
}
} // namespace

// Shared by the MusicBrainz record's Jamendo part and the Jamendo artist reply. The biography is
// left to the callers, which read it in different ways.
void ArtistHistoryLoader::takeJamendo(ArtistHistory &into, const JsonMap &reply)
{
    Merge::mergeTracks(into.tracks, Merge::tracksOf(field(reply, "tracks")));
    Merge::mergeAlbums(into.albums, Merge::maps(field(reply, "albums")));
    const JsonValue artist = field(reply, "artist");
    if (artist.isMap())
        takeFirst(into.imageUrl, Merge::nonEmptyText(field(artist.toMap(), "image_url")));
}

// The parameters are taken by value because a coroutine keeps them in its frame across the waits,
// whereas references could outlive what the caller passed.
QCoro::Task<ArtistHistory> ArtistHistoryLoader::load(QPointer<ApiClient> api, QString name, std::optional<QString> mbid,
                                                     std::optional<QString> jamendoArtistId, std::function<bool()> stillWanted)
{
    ArtistHistory h;
    h.mbid = mbid;
    const QString query = name.trimmed();
    // Capturing by reference holds here, as both parameters live as long as the coroutine. The
    // QPointer turns null when the client is destroyed, and an empty stillWanted counts as yes. A
    // no returns what has been gathered so far.
    const auto goOn = [&api, &stillWanted]() { return api && (!stillWanted || stillWanted()); };

    // The backend's own catalogue. Its songs and albums are taken as they
    // come (repeats inside it stay); what later sources add is merged.
    if (!goOn())
        co_return h;
    try {
        const Query q = {{key("name"), query}, {key("limit"), key("150")}};
        const JsonValue reply = co_await api->get(QStringLiteral("/api/artists/catalog"), q);
        const JsonMap map = reply.toMap();
        h.tracks = Merge::tracksOf(field(map, "tracks"));
        h.albums = Merge::maps(field(map, "albums"));
    } catch (...) {
        logSetAside(lcUi(), "loading the artist's catalogue");
    }

    // The MusicBrainz search finds the id when the opener had none.
    if (!h.mbid || h.mbid->isEmpty()) {
        if (!goOn())
            co_return h;
        try {
            const Query q = {{key("q"), query}, {key("limit"), key("8")}, {key("live"), key("1")}};
            const JsonValue reply = co_await api->get(QStringLiteral("/api/musicbrainz/artists/search"), q);
            const QList<JsonMap> artists = Merge::maps(field(reply.toMap(), "artists"));
            if (!artists.isEmpty()) {
                // Only the first hit is used. If it has no id, the id becomes an empty text, which
                // the length test below turns away. Its picture and country go in before those of
                // the record and so win over them.
                const JsonMap &first = artists.first();
                h.mbid = Merge::text(field(first, "mbid")).value_or(QString());
                takeFirst(h.imageUrl, Merge::nonEmptyText(field(first, "image_url")));
                takeFirst(h.country, Merge::nonEmptyText(field(first, "country")));
            }
        } catch (...) {
            logSetAside(lcUi(), "searching MusicBrainz for the artist");
        }
    }

    // The MusicBrainz record: picture, country, timeline and the Jamendo
    // catalogue with its biography.
    const std::optional<QString> mbidSegment = h.mbid && h.mbid->size() >= kMbidLength ? pathSegment(*h.mbid) : std::nullopt;
    // An id shorter than kMbidLength, or one that pathSegment rejects, skips the record without a
    // request.
    if (mbidSegment) {
        if (!goOn())
            co_return h;
        try {
            const Query q = {{key("live"), key("1")}, {key("include_live_rgs"), key("1")}};
            const QString path = QStringLiteral("/api/musicbrainz/artists/") + *mbidSegment;
            const JsonValue reply = co_await api->get(path, q);
            const JsonMap map = reply.toMap();
            // Within one reply image_url goes before photo_url; the result still counts only if no
            // earlier step gave a picture.
            std::optional<QString> picture = Merge::nonEmptyText(field(map, "image_url"));
            if (!picture)
                picture = Merge::nonEmptyText(field(map, "photo_url"));
            takeFirst(h.imageUrl, picture);
            takeFirst(h.country, Merge::nonEmptyText(field(map, "country")));
            h.timeline = Merge::maps(field(map, "timeline"));
            const JsonValue jamendo = field(map, "jamendo");
            if (jamendo.isMap()) {
                const JsonMap j = jamendo.toMap();
                const std::optional<QString> blurb = Merge::text(field(j, "ai_blurb"));
                // A blank text is stored as none, because ArtistHistory::isEmpty takes any set
                // biography as content.
                h.aiBlurb = blurb && !blurb->trimmed().isEmpty() ? std::optional<QString>(blurb->trimmed()) : std::nullopt;
                takeJamendo(h, j);
            }
        } catch (...) {
            logSetAside(lcUi(), "loading the artist's MusicBrainz record");
        }
    }

    // The Jamendo artist: its biography replaces the earlier one unless blank.
    const std::optional<QString> jamendoSegment = jamendoArtistId ? pathSegment(*jamendoArtistId) : std::nullopt;
    if (jamendoSegment) {
        if (!goOn())
            co_return h;
        try {
            const Query q = {{key("limit"), key("80")}, {key("ai"), key("1")}};
            const QString path = QStringLiteral("/api/discover/jamendo/artist/") + *jamendoSegment;
            const JsonValue reply = co_await api->get(path, q);
            const JsonMap map = reply.toMap();
            const JsonValue blurb = field(map, "ai_blurb");
            if (blurb.isString() && !blurb.toString().trimmed().isEmpty())
                h.aiBlurb = blurb.toString();
            // The record may already have brought the same catalogue, and merging by key keeps it
            // from showing twice: if 30 of 80 songs are known, 50 are appended.
            takeJamendo(h, map);
        } catch (...) {
            logSetAside(lcUi(), "loading the artist's Jamendo catalogue");
        }
    }

    // No songs from any source: a plain track search by the name.
    if (h.tracks.isEmpty()) {
        if (!goOn())
            co_return h;
        try {
            const Query q = {{key("artist"), query}, {key("limit"), key("40")}};
            const JsonValue reply = co_await api->get(QStringLiteral("/api/tracks/search"), q);
            // Merging into the empty list, instead of assigning, also drops repeats within this
            // reply.
            Merge::mergeTracks(h.tracks, Merge::tracksOf(reply));
        } catch (...) {
            logSetAside(lcUi(), "searching tracks by the artist's name");
        }
    }
    co_return h;
}
