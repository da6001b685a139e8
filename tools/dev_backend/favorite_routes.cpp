// Favourites of the development backend: catalogue ids and live (NetEase)
// favourites, kept in memory for the run. The first start marks every other
// catalogue track as a favourite and adds one live favourite, so the app has
// hearts to show at once.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <memory>

using DevHttp::failure;

namespace {
// One live favourite: the catalogue id the backend gave it and the track as
// the favourites list returns it.
struct LiveFavorite {
    // Shares the list in Favorites::ids with catalogue ids; 0 only until addLive assigns one.
    qint64 trackId = 0;
    // Built once, when the favourite is first added, and returned as it stands from then on.
    QJsonObject track;
};

struct Favorites {
    // Holds catalogue and live ids together. The add paths check for an id before appending, so
    // adding twice neither repeats nor moves it.
    QList<qint64> ids;                  // in the order they were added
    // One entry for each NetEase id, sorted by that id and not by time of adding.
    QMap<qint64, LiveFavorite> live;    // by NetEase id
    // The last id handed out, so the first live favourite becomes 900001. The list route asks the
    // catalogue first, so a catalogue track with an id in this range would hide the live one.
    qint64 nextLiveId = 900000;
};

FakeResponse ok() { return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}}); }

QJsonArray toArray(const QList<qint64> &ids)
{
    QJsonArray out;
    for (qint64 id : ids)
        out.append(id);
    return out;
}

// Adds a live favourite (or returns the one already there) from the fields
// a live add sends.
qint64 addLive(Favorites &state, qint64 neteaseId, const QJsonObject &body)
{
    // An entry already there keeps its first title, artist and links; the new body is then
    // ignored.
    auto it = state.live.find(neteaseId);
    if (it == state.live.end()) {
        LiveFavorite fav;
        // Raised before use, and never lowered on removal, so a track id is not given out twice in
        // a run.
        fav.trackId = ++state.nextLiveId;
        // Fields that are missing or of the wrong type fall back to an empty string, "Unknown" for
        // the artist, or 0 for the duration. A duration that is not a whole number also becomes 0.
        fav.track = QJsonObject{{QStringLiteral("id"), fav.trackId},
                                {QStringLiteral("title"), body.value(QStringLiteral("title")).toString()},
                                {QStringLiteral("artist_name"), body.value(QStringLiteral("artist_name")).toString(QStringLiteral("Unknown"))},
                                {QStringLiteral("audio_url"), body.value(QStringLiteral("audio_url")).toString()},
                                {QStringLiteral("duration_sec"), body.value(QStringLiteral("duration_sec")).toInteger()},
                                {QStringLiteral("source"), QStringLiteral("netease")},
                                {QStringLiteral("netease_id"), neteaseId}};
        // The key is left out when no cover was sent, rather than set to an empty string.
        if (body.contains(QStringLiteral("cover_url")))
            fav.track.insert(QStringLiteral("cover_url"), body.value(QStringLiteral("cover_url")).toString());
        it = state.live.insert(neteaseId, fav);
    }
    // Checked for old entries too: removing by track id takes the id out of this list but leaves
    // the live entry, and adding again puts the same id back at the end.
    if (!state.ids.contains(it->trackId))
        state.ids.append(it->trackId);
    return it->trackId;
}
} // namespace

CLM_DEV_ROUTES(favorites)
{
    // All five handlers hold this pointer, so the state outlives this function and a change made
    // by one is seen by the others.
    auto state = std::make_shared<Favorites>();
    // The first start's favourites come from the original twelve tracks, so
    // they stay the same as the catalogue grows.
    const QJsonArray &tracks = catalogue.tracks();
    constexpr qsizetype kSeedTracks = 12;
    // A smaller catalogue gives fewer favourites, and an empty one gives none and skips the live
    // sample.
    const qsizetype seeded = std::min(tracks.size(), kSeedTracks);
    // With twelve tracks this takes indexes 0, 2, 4, 6, 8 and 10. The live sample below borrows
    // from index 11, which is not a favourite itself.
    for (qsizetype i = 0; i < seeded; i += 2)
        state->ids.append(qint64(tracks.at(i).toObject().value(QStringLiteral("id")).toDouble()));
    if (seeded > 0) {
        // A sample live favourite, playing the last of those tracks' audio.
        const QJsonObject sample = tracks.at(seeded - 1).toObject();
        // Uses the same field names as a live add request, so the sample goes through addLive like
        // any other.
        QJsonObject body{{QStringLiteral("title"), QStringLiteral("Harbour Lights (NetEase)")},
                         {QStringLiteral("artist_name"), sample.value(QStringLiteral("artist_name"))},
                         {QStringLiteral("audio_url"), sample.value(QStringLiteral("audio_url"))},
                         {QStringLiteral("duration_sec"), sample.value(QStringLiteral("duration_sec"))}};
        if (sample.contains(QStringLiteral("cover_url")))
            body.insert(QStringLiteral("cover_url"), sample.value(QStringLiteral("cover_url")));
        addLive(*state, 186016, body);
    }

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/favorites"), [state, &catalogue](const RecordedRequest &) {
        QJsonArray list;
        QList<qint64> netease;
        // Follows the order of adding. The const view keeps the loop from detaching the shared
        // list.
        for (qint64 id : std::as_const(state->ids)) {
            QJsonObject t = catalogue.track(id);
            // Runs only when the catalogue does not know the id. The map is keyed by NetEase id,
            // so finding a track id means walking through it.
            for (auto it = state->live.cbegin(); t.isEmpty() && it != state->live.cend(); ++it) {
                if (it->trackId == id)
                    t = it->track;
            }
            // An id found in neither place still appears in track_ids but has no entry in tracks.
            if (!t.isEmpty())
                list.append(t);
        }
        for (auto it = state->live.cbegin(); it != state->live.cend(); ++it)
            netease.append(it.key());
        return FakeResponse::json(QJsonObject{{QStringLiteral("track_ids"), toArray(state->ids)},
                                              {QStringLiteral("netease_ids"), toArray(netease)},
                                              {QStringLiteral("tracks"), list}});
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/favorites/*"), [state, &catalogue](const RecordedRequest &r) {
        bool okId = false;
        const qint64 id = r.path.section(QLatin1Char('/'), -1).toLongLong(&okId);
        // Only catalogue tracks can be added by id; a last segment that is not a number gets the
        // same 404.
        if (!okId || catalogue.track(id).isEmpty())
            return failure(404, QStringLiteral("Track not found"));
        if (!state->ids.contains(id))
            state->ids.append(id);
        return ok();
    });
    backend.on(QStringLiteral("DELETE"), QStringLiteral("/api/favorites/*"), [state](const RecordedRequest &r) {
        bool okId = false;
        const qint64 id = r.path.section(QLatin1Char('/'), -1).toLongLong(&okId);
        if (!okId)
            return failure(404, QStringLiteral("Track not found"));
        // Removing an id that is not in the list changes nothing and still answers ok.
        state->ids.removeAll(id);
        return ok();
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/favorites/live"), [state](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        bool okId = false;
        // Has to be sent as a JSON string: "186016" works, while the bare number reads as an empty
        // string and ends in 422.
        const qint64 external = body.value(QStringLiteral("external_id")).toString().toLongLong(&okId);
        if (!okId || external < 1 || body.value(QStringLiteral("source")).toString() != QLatin1String("netease"))
            return failure(422, QStringLiteral("source and external_id are required"));
        const qint64 trackId = addLive(*state, external, body);
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("track_id"), trackId}});
    });
    backend.on(QStringLiteral("DELETE"), QStringLiteral("/api/favorites/live"), [state](const RecordedRequest &r) {
        bool okId = false;
        const qint64 external = r.queryValue(QStringLiteral("external_id")).toLongLong(&okId);
        if (!okId || r.queryValue(QStringLiteral("source")) != QLatin1String("netease"))
            return failure(422, QStringLiteral("source and external_id are required"));
        const auto it = state->live.constFind(external);
        if (it != state->live.cend()) {
            // The id is taken out of the list first, because erasing the entry ends the iterator
            // it is read through.
            state->ids.removeAll(it->trackId);
            state->live.erase(it);
        }
        return ok();
    });
}
