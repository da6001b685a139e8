// Public playlists of the development backend: fifty playlists shared by
// sample users, with catalogue tracks, covers, a few featured ones and like
// counts from a handful to six figures. Each signed-in account likes and
// unlikes them; the likes are kept in memory for the run.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_community.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

using DevHttp::failure;

namespace {
constexpr qint64 kFirstId = 500001;
constexpr int kCount = 50;
constexpr int kDefaultLimit = 40;
constexpr int kMaxLimit = 100;
constexpr int kMaxPage = 100000;

const char *const kOwners[] = {"nightowl", "lena.k", "陈小雨", "marco_b", "yuki.s", "pablo", "aurora", "deepcuts", "minji", "fern"};
const char *const kMoods[] = {"Rainy day", "Sunday morning", "Midnight", "Golden hour", "Slow burn",
                              "Neon", "Coffee shop", "Open road", "Northern lights", "Weekend"};
const char *const kKinds[] = {"mix", "tapes", "favourites", "rotation", "picks"};
const char *const kBlurbs[] = {
    "Put together over a long winter, one song at a time.",
    "For the walk home when the streetlights come on and the city gets quiet enough to hear the river again.",
    "",
    "Songs my friends keep asking about.",
    "No skips. Trust me.",
};
// Like counts the seeds start from, around the points where the count is
// written differently (9999, 1万, 1.5万, 10万).
const qint64 kLikes[] = {12, 348, 9999, 10000, 15499, 99999, 123456, 2750, 860, 45210, 7, 1890, 31000, 560, 10499};

struct Seed {
    qint64 id = 0;
    QString title;
    QString description;
    QString owner;
    QList<qint64> trackIds;
    QString coverUrl;
    bool featured = false;
    qint64 baseLikes = 0;
    int ageDays = 0;
};

struct Store {
    QList<Seed> seeds; // made on first use, in id order
    QHash<qint64, QSet<qint64>> likers; // playlist id → accounts that like it
};

Store &store()
{
    static Store s;
    return s;
}

const QList<Seed> &seedsOf(const DevCatalogue &catalogue)
{
    Store &s = store();
    if (!s.seeds.isEmpty())
        return s.seeds;
    const QJsonArray &tracks = catalogue.tracks();
    for (int i = 0; i < kCount; ++i) {
        Seed seed;
        seed.id = kFirstId + i;
        seed.title = QString::fromUtf8(kMoods[i % std::size(kMoods)]) + QLatin1Char(' ') + QString::fromUtf8(kKinds[(i / 10) % std::size(kKinds)]);
        seed.description = QString::fromUtf8(kBlurbs[i % std::size(kBlurbs)]);
        seed.owner = QString::fromUtf8(kOwners[(i * 3) % std::size(kOwners)]);
        seed.featured = i % 6 == 1;
        seed.baseLikes = kLikes[i % std::size(kLikes)] + i;
        seed.ageDays = (i * 17) % 90;
        // The last one has no tracks yet; the others hold three to ten.
        const int count = i == kCount - 1 || tracks.isEmpty() ? 0 : 3 + (i * 5) % 8;
        for (int k = 0; k < count; ++k)
            seed.trackIds.append(tracks.at((i * 7 + k) % tracks.size()).toObject().value(QStringLiteral("id")).toInteger());
        // Every ninth has no cover of its own.
        if (!seed.trackIds.isEmpty() && i % 9 != 4)
            seed.coverUrl = catalogue.track(seed.trackIds.first()).value(QStringLiteral("cover_url")).toString();
        s.seeds.append(seed);
    }
    // Text from users is text: a title that looks like markup stays as it is.
    s.seeds[3].title = QStringLiteral("<b>Loud</b> & proud");
    s.seeds[5].title = QStringLiteral("雨夜循环");
    return s.seeds;
}

const Seed *seedOf(qint64 id)
{
    const QList<Seed> &seeds = store().seeds;
    const qint64 index = id - kFirstId;
    return index >= 0 && index < seeds.size() ? &seeds.at(index) : nullptr;
}

qint64 likeCount(const Seed &seed) { return seed.baseLikes + store().likers.value(seed.id).size(); }

QJsonObject summaryOf(const Seed &seed, qint64 user)
{
    return QJsonObject{{QStringLiteral("id"), seed.id},
                       {QStringLiteral("title"), seed.title},
                       {QStringLiteral("description"), seed.description},
                       {QStringLiteral("owner_username"), seed.owner},
                       {QStringLiteral("track_count"), seed.trackIds.size()},
                       {QStringLiteral("like_count"), likeCount(seed)},
                       {QStringLiteral("cover_url"), seed.coverUrl.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(seed.coverUrl)},
                       {QStringLiteral("featured"), seed.featured},
                       {QStringLiteral("liked_by_me"), user != 0 && store().likers.value(seed.id).contains(user)},
                       {QStringLiteral("is_public"), true}};
}

// How much a playlist is talked about now: its likes, less as it ages.
double heat(const Seed &seed) { return double(likeCount(seed)) / std::pow(seed.ageDays + 2.0, 1.2); }

// The public playlists in the order `sort` lists them; none for an unknown sort.
std::optional<QList<const Seed *>> sorted(const QList<Seed> &seeds, const QString &sort)
{
    QList<const Seed *> out;
    for (const Seed &seed : seeds) {
        if (sort != QLatin1String("featured") || seed.featured)
            out.append(&seed);
    }
    const auto byId = [](const Seed *a, const Seed *b) { return a->id < b->id; };
    if (sort.isEmpty() || sort == QLatin1String("hot")) {
        std::stable_sort(out.begin(), out.end(), [](const Seed *a, const Seed *b) { return heat(*a) > heat(*b); });
    } else if (sort == QLatin1String("top") || sort == QLatin1String("featured")) {
        std::stable_sort(out.begin(), out.end(), [](const Seed *a, const Seed *b) { return likeCount(*a) > likeCount(*b); });
    } else if (sort == QLatin1String("recent")) {
        std::stable_sort(out.begin(), out.end(), [&byId](const Seed *a, const Seed *b) {
            return a->ageDays != b->ageDays ? a->ageDays < b->ageDays : byId(a, b);
        });
    } else {
        return std::nullopt;
    }
    return out;
}

// The query's page: 1 when absent, none when it is not a page number.
std::optional<int> pageOf(const RecordedRequest &r)
{
    const QString text = r.queryValue(QStringLiteral("page")).trimmed();
    if (text.isEmpty())
        return 1;
    bool ok = false;
    const int page = text.toInt(&ok);
    if (!ok || page < 1 || page > kMaxPage)
        return std::nullopt;
    return page;
}
} // namespace

bool DevCommunity::isPublic(qint64 id) { return id >= kFirstId && id < kFirstId + kCount; }

QJsonObject DevCommunity::playlistWithTracks(const DevCatalogue &catalogue, qint64 id, qint64 userId)
{
    seedsOf(catalogue);
    const Seed *seed = seedOf(id);
    if (!seed)
        return {};
    QJsonObject out = summaryOf(*seed, userId);
    QJsonArray tracks;
    for (qint64 trackId : seed->trackIds) {
        const QJsonObject track = catalogue.track(trackId);
        if (!track.isEmpty())
            tracks.append(track);
    }
    out.insert(QStringLiteral("tracks"), tracks);
    return out;
}

FakeResponse DevCommunity::like(const RecordedRequest &request, qint64 id, bool like)
{
    const qint64 user = DevAuth::userIdOf(request);
    if (user == 0)
        return failure(401, QStringLiteral("Not signed in"));
    const Seed *seed = seedOf(id);
    if (!seed)
        return failure(404, QStringLiteral("Playlist not found"));
    QSet<qint64> &likers = store().likers[id];
    if (like)
        likers.insert(user);
    else
        likers.remove(user);
    return FakeResponse::json(QJsonObject{{QStringLiteral("liked"), like}, {QStringLiteral("like_count"), likeCount(*seed)}});
}

CLM_DEV_ROUTES(community)
{
    seedsOf(catalogue);
    // One page of the public playlists in one of four orders.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/playlists/explore"), [&catalogue](const RecordedRequest &r) {
        const std::optional<QList<const Seed *>> list = sorted(seedsOf(catalogue), r.queryValue(QStringLiteral("sort")).trimmed());
        if (!list)
            return failure(422, QStringLiteral("sort must be hot, top, featured or recent"));
        const std::optional<int> page = pageOf(r);
        if (!page)
            return failure(422, QStringLiteral("page must be a whole number from 1"));
        const int limit = DevHttp::limitOf(r, kDefaultLimit, kMaxLimit);
        const qint64 user = DevAuth::userIdOf(r);
        QJsonArray items;
        const qsizetype first = qsizetype(*page - 1) * limit;
        for (qsizetype i = first; i < list->size() && i < first + limit; ++i)
            items.append(summaryOf(*list->at(i), user));
        return FakeResponse::json(QJsonObject{{QStringLiteral("items"), items},
                                              {QStringLiteral("total"), list->size()},
                                              {QStringLiteral("page"), *page},
                                              {QStringLiteral("limit"), limit}});
    });
}
