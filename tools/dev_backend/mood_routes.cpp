// Mood mixes of the development backend: a mix for the weather at a place,
// one for an activity's tempo and a time capsule of earlier plays, all drawn
// from the catalogue. A listed mix can be saved as a playlist of the account.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_library.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <optional>

using DevHttp::failure;

namespace {
// Answers small requests with songs drawn from the catalogue. weather() and activity() order it
// with byTempo() around a target tempo, capsule() walks it backwards, and all three cut the result
// with firstOf(). Where a JSON body is read, one that is not an object gets 400 and a value
// outside its range gets 422, before any mix is built. save() alone asks for a user and creates
// something, handing checked ids to DevLibrary. The handlers keep no mix between calls, so a save
// has to list its tracks.
constexpr qsizetype kMaxBody = 64 * 1024;
constexpr int kDefaultLimit = 24;
// Caps the body's limit and is also handed to the query limit of capsule().
constexpr int kMaxLimit = 50;
constexpr int kWindow = 10; // BPM either side of the asked tempo
constexpr int kMinBpm = 30;
constexpr int kMaxBpm = 250;
constexpr int kMaxSaved = 500;

struct Activity {
    const char *name;
    const char *title;
    int bpm; // when none is asked
};

// The refusal text in activity() spells these names out, so a new row needs that text changed too.
const Activity kActivities[] = {
    {"resting", "Resting", 70},
    {"walking", "Walking", 110},
    {"running", "Running", 160},
    {"workout", "Workout", 130},
};

std::optional<QJsonObject> bodyObject(const RecordedRequest &r) { return DevHttp::bodyObject(r, kMaxBody); }

FakeResponse notAnObject() { return failure(400, QStringLiteral("The body must be a JSON object")); }

// A finite number in [low, high]; none otherwise.
std::optional<double> numberIn(const QJsonValue &value, double low, double high)
{
    // A missing value, null or a number sent as text, such as "12", is not a JSON number and gives
    // none.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < low || number > high)
        return std::nullopt;
    return number;
}

// A whole number in [low, high]; none otherwise.
std::optional<int> wholeIn(const QJsonValue &value, int low, int high)
{
    const std::optional<double> number = numberIn(value, low, high);
    // 24.0 passes and 24.5 does not. The range was tested first, so the conversion to int below
    // cannot overflow.
    if (!number || std::floor(*number) != *number)
        return std::nullopt;
    return int(*number);
}

// The body's `limit`: the default when absent, else a whole number from 1 on,
// at most kMaxLimit.
std::optional<int> limitOf(const QJsonObject &body)
{
    // Tests for the key and not the value, so an explicit null is refused below instead of getting
    // the default.
    if (!body.contains(QStringLiteral("limit")))
        return kDefaultLimit;
    // Values above the cap are lowered, not refused, up to 1000: 200 becomes 50, while 0, 2.5 and
    // 1001 give none.
    const std::optional<int> limit = wholeIn(body.value(QStringLiteral("limit")), 1, 1000);
    if (!limit)
        return std::nullopt;
    return std::min(*limit, kMaxLimit);
}

// A track without a tempo counts as 0. The lowest window activity() can build starts at 20, so
// such a track never falls inside one.
int bpmOf(const QJsonObject &track) { return int(track.value(QStringLiteral("bpm")).toInteger()); }

// The catalogue's tracks ordered by how close their tempo is to `bpm`
// (ties keep the catalogue's order).
QList<QJsonObject> byTempo(const DevCatalogue &catalogue, int bpm)
{
    QList<QJsonObject> tracks;
    for (const QJsonValue &value : catalogue.tracks())
        tracks.append(value.toObject());
    // Only the distance counts: for 110, songs at 100 and 120 are both 10 away, and the stable
    // sort leaves them in catalogue order.
    std::stable_sort(tracks.begin(), tracks.end(), [bpm](const QJsonObject &a, const QJsonObject &b) {
        return std::abs(bpmOf(a) - bpm) < std::abs(bpmOf(b) - bpm);
    });
    return tracks;
}

QJsonArray firstOf(const QList<QJsonObject> &tracks, int limit)
{
    QJsonArray out;
    for (const QJsonObject &t : tracks) {
        if (out.size() >= limit)
            break;
        out.append(t);
    }
    return out;
}

// The weather of a place: warmer towards the equator, one decimal.
double temperatureAt(double lat) { return std::round((31.0 - 0.42 * std::abs(lat)) * 10.0) / 10.0; }

FakeResponse weather(const DevCatalogue &catalogue, const RecordedRequest &r)
{
    const std::optional<QJsonObject> body = bodyObject(r);
    if (!body)
        return notAnObject();
    const std::optional<double> lat = numberIn(body->value(QStringLiteral("lat")), -90, 90);
    // The longitude has to be valid, but only the latitude affects the answer.
    const std::optional<double> lon = numberIn(body->value(QStringLiteral("lon")), -180, 180);
    if (!lat || !lon)
        return failure(422, QStringLiteral("lat and lon must be coordinates in degrees"));
    const std::optional<int> limit = limitOf(*body);
    if (!limit)
        return failure(422, QStringLiteral("limit must be a whole number from 1"));

    // Latitude 0 gives 31.0 and latitude 50 gives 31 - 21 = 10.0; the sign is dropped, so north
    // and south are alike.
    const double temp = temperatureAt(*lat);
    // The mix and the mood have separate limits: 22 degrees is "mild" with the warm mix, 18
    // degrees is "mild" with the cool one.
    const bool warm = temp >= 20;
    const QString mood = temp >= 24 ? QStringLiteral("sunny") : temp >= 16 ? QStringLiteral("mild") : QStringLiteral("crisp");
    // Warm weather leans on quicker songs, cool weather on slower ones.
    const QList<QJsonObject> tracks = byTempo(catalogue, warm ? 140 : 80);
    const QJsonObject mix{
        {QStringLiteral("title"), warm ? QStringLiteral("Warm Sky Mix") : QStringLiteral("Cool Sky Mix")},
        {QStringLiteral("blurb"), warm ? QStringLiteral("Bright songs for a warm day") : QStringLiteral("Soft songs for a cooler day")},
    };
    const QJsonObject sky{{QStringLiteral("temp_c"), temp}, {QStringLiteral("mood"), mood}};
    return FakeResponse::json(QJsonObject{{QStringLiteral("mix"), mix},
                                          {QStringLiteral("weather"), sky},
                                          {QStringLiteral("tracks"), firstOf(tracks, *limit)}});
}

FakeResponse activity(const DevCatalogue &catalogue, const RecordedRequest &r)
{
    const std::optional<QJsonObject> body = bodyObject(r);
    if (!body)
        return notAnObject();
    const QString name = body->value(QStringLiteral("activity")).toString();
    const Activity *found = nullptr;
    // A missing activity reads as an empty string, matches no row and is refused below.
    for (const Activity &a : kActivities) {
        if (name == QLatin1String(a.name))
            found = &a;
    }
    if (!found)
        return failure(422, QStringLiteral("activity must be resting, walking, running or workout"));
    int bpm = found->bpm;
    // The activity's own tempo stands unless the key is present; a bad value is refused, not
    // replaced by the default.
    if (body->contains(QStringLiteral("bpm"))) {
        const std::optional<int> asked = wholeIn(body->value(QStringLiteral("bpm")), kMinBpm, kMaxBpm);
        if (!asked)
            return failure(422, QStringLiteral("bpm must be a whole number from %1 to %2").arg(kMinBpm).arg(kMaxBpm));
        bpm = *asked;
    }
    const std::optional<int> limit = limitOf(*body);
    if (!limit)
        return failure(422, QStringLiteral("limit must be a whole number from 1"));

    // Both ends count: walking at 110 takes songs from 100 to 120. The reply names this window
    // even when the fallback below picks songs outside it.
    const int low = bpm - kWindow;
    const int high = bpm + kWindow;
    QList<QJsonObject> inWindow;
    const QList<QJsonObject> nearest = byTempo(catalogue, bpm);
    // Filtering the sorted list keeps the closest tempo first, so cutting to the limit drops the
    // furthest songs.
    for (const QJsonObject &t : nearest) {
        if (bpmOf(t) >= low && bpmOf(t) <= high)
            inWindow.append(t);
    }
    // A tempo no song keeps still gets the closest few.
    const QJsonArray tracks = inWindow.isEmpty() ? firstOf(nearest, std::min(*limit, 5)) : firstOf(inWindow, *limit);
    const QJsonObject mix{
        {QStringLiteral("title"), QStringLiteral("%1 · %2 BPM").arg(QLatin1String(found->title)).arg(bpm)},
        {QStringLiteral("blurb"), QStringLiteral("Songs that keep your pace")},
    };
    return FakeResponse::json(QJsonObject{{QStringLiteral("mix"), mix},
                                          {QStringLiteral("bpm_window"), QJsonObject{{QStringLiteral("min"), low}, {QStringLiteral("max"), high}}},
                                          {QStringLiteral("tracks"), tracks}});
}

FakeResponse capsule(const DevCatalogue &catalogue, const RecordedRequest &r)
{
    bool ok = false;
    int years = r.queryValue(QStringLiteral("years")).trimmed().toInt(&ok);
    // Missing, unreadable, zero and negative values all become 5 instead of an error, and larger
    // ones stop at 30.
    if (!ok || years < 1)
        years = 5;
    years = std::min(years, 30);
    const int limit = DevHttp::limitOf(r, 30, kMaxLimit);
    const int year = QDateTime::currentDateTimeUtc().date().year() - years;
    // The catalogue from its end: what was played back then.
    QList<QJsonObject> tracks;
    const QJsonArray &all = catalogue.tracks();
    // The index is signed, so an empty catalogue starts at -1 and the loop does not run.
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        tracks.append(all.at(i).toObject());
    return FakeResponse::json(QJsonObject{
        {QStringLiteral("label"), QStringLiteral("Time Capsule · %1").arg(year)},
        {QStringLiteral("blurb"), QStringLiteral("What you played around this time in %1").arg(year)},
        {QStringLiteral("year"), year},
        {QStringLiteral("tracks"), firstOf(tracks, limit)},
    });
}

FakeResponse save(const DevCatalogue &catalogue, const RecordedRequest &r)
{
    const qint64 user = DevAuth::userIdOf(r);
    // Checked before the body is read, so a caller who is not signed in gets 401 whatever was
    // sent.
    if (user == 0)
        return failure(401, QStringLiteral("Not signed in"));
    const std::optional<QJsonObject> body = bodyObject(r);
    if (!body)
        return notAnObject();
    const QJsonValue value = body->value(QStringLiteral("track_ids"));
    const QString badIds = QStringLiteral("track_ids must be a list of 1 to %1 track ids").arg(kMaxSaved);
    if (!value.isArray() || value.toArray().isEmpty() || value.toArray().size() > kMaxSaved)
        return failure(422, badIds);
    QList<qint64> ids;
    for (const QJsonValue &entry : value.toArray()) {
        // 1e15 lies below 2^53, so a double holds each whole number in this range exactly and the
        // conversion to qint64 loses nothing.
        const std::optional<double> number = numberIn(entry, 1, 1e15);
        if (!number || std::floor(*number) != *number)
            return failure(422, badIds);
        const qint64 id = qint64(*number);
        // An empty object means that no such track exists. One unknown id refuses the whole save,
        // and as the playlist is made after the loop, nothing is left half done.
        if (catalogue.track(id).isEmpty())
            return failure(422, QStringLiteral("Unknown track %1").arg(id));
        ids.append(id);
    }
    const QString title = QStringLiteral("Mood mix · ") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QJsonObject made = DevLibrary::createPlaylist(catalogue, user, title, ids);
    // createPlaylist() reports a refusal as an empty object.
    if (made.isEmpty())
        return failure(422, QStringLiteral("Too many playlists"));
    QJsonObject reply = made;
    reply.insert(QStringLiteral("ok"), true);
    return FakeResponse::json(reply, 201);
}
} // namespace

// The lambdas hold the catalogue by reference, so it must outlive the backend they are registered
// with.
CLM_DEV_ROUTES(mood)
{
    const QString post = QStringLiteral("POST");
    backend.on(post, QStringLiteral("/api/mood/weather"), [&catalogue](const RecordedRequest &r) { return weather(catalogue, r); });
    backend.on(post, QStringLiteral("/api/mood/activity"), [&catalogue](const RecordedRequest &r) { return activity(catalogue, r); });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/mood/time-capsule"),
               [&catalogue](const RecordedRequest &r) { return capsule(catalogue, r); });
    backend.on(post, QStringLiteral("/api/mood/time-capsule/save"), [&catalogue](const RecordedRequest &r) { return save(catalogue, r); });
}
