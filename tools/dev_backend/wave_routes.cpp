// Handing playback over between the devices of one account. Each device
// holds at most one offer (the session snapshot it last published); an offer
// lives `ttl_sec` seconds after its last publish. A device's inbox lists the
// live offers of the account's other devices; a device that reports an
// offer's beacon sees that offer as nearby. Everything is kept in memory for
// the run.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <memory>
#include <optional>
#include <variant>

namespace {
// Keeps the offers of each account in one WaveStore that the handlers share, and moves a playback
// session from one device to another. Publishing creates or renews the device's offer; the inbox
// and a proximity match show other devices a short card of it; claiming marks it taken and hands
// out the full session. The publishing device's offer can then be looked up through the status
// route, which tells whether it was claimed. Handlers reach the offers through live(), which drops
// the expired ones first, so no timer is needed.
constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;
constexpr int kDefaultTtlSec = 90;
constexpr int kMaxTtlSec = 3600;
constexpr int kMaxIdLength = 200;

// The id, device and beacon are set once, when the offer is created. Publishing again replaces the
// name, session and expiry and reopens a claimed offer, but keeps nearbyFor, so devices that
// matched the beacon still see the offer as nearby.
struct WaveOffer {
    QString id;
    QString deviceId;
    QString deviceName;
    QString beacon;
    QJsonObject session;
    qint64 expiresAtMs = 0;
    // A claimed offer stays in the store until it expires, is stopped or is published again. That
    // lets the status route report the claim, while the inbox and proximity matching pass it over.
    bool claimed = false;
    // Devices that reported this offer's beacon.
    QSet<QString> nearbyFor;
};

struct WaveStore {
    // Offers by account.
    QHash<qint64, QList<WaveOffer>> offers;

    // Expiry takes effect on access: an offer whose time equals now is already gone. The first
    // access for an account creates its empty list. The reference points into the hash, so use it
    // within the handler and do not hold it while another account's entry may be added.
    QList<WaveOffer> &live(qint64 user)
    {
        QList<WaveOffer> &list = offers[user];
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        list.removeIf([now](const WaveOffer &o) { return o.expiresAtMs <= now; });
        return list;
    }
};

QString randomText(int length)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    // sizeof counts the terminating zero of the literal, hence the minus one: 37 - 1 = 36, and
    // bounded(36) yields indexes 0 to 35.
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)]));
    return text;
}

FakeResponse signedOut() { return DevHttp::failure(401, QStringLiteral("Not signed in")); }



// A device id from the query or the body: non-empty and of a sane length.
std::optional<QString> deviceIdIn(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString id = value.toString();
    // An id of 200 characters passes and one of 201 is refused. Ids are not shortened, since two
    // long ids could then become the same device.
    if (id.isEmpty() || id.size() > kMaxIdLength)
        return std::nullopt;
    return id;
}

// The offer as a receiving device sees it.
QJsonObject cardOf(const WaveOffer &offer, const QString &viewer)
{
    const QJsonArray queue = offer.session.value(QStringLiteral("queue")).toArray();
    // A missing index reads as 0 and so picks the first track. An index outside the queue, such as
    // 3 with three tracks, gives an empty track, and the card falls back to the title "Now
    // playing" without artist or cover.
    const qsizetype index = offer.session.value(QStringLiteral("queue_index")).toInteger();
    const QJsonObject track = index >= 0 && index < queue.size() ? queue.at(index).toObject() : QJsonObject();
    QJsonObject card{{QStringLiteral("offer_id"), offer.id},
                     {QStringLiteral("device_name"), offer.deviceName},
                     {QStringLiteral("track_title"), track.value(QStringLiteral("title")).toString(QStringLiteral("Now playing"))},
                     {QStringLiteral("nearby"), offer.nearbyFor.contains(viewer)}};
    // Optional fields are left out of the card rather than sent as null or with a wrong type.
    if (track.value(QStringLiteral("artist_name")).isString())
        card.insert(QStringLiteral("artist_name"), track.value(QStringLiteral("artist_name")));
    if (track.value(QStringLiteral("cover_url")).isString())
        card.insert(QStringLiteral("cover_url"), track.value(QStringLiteral("cover_url")));
    if (offer.session.value(QStringLiteral("position_ms")).isDouble())
        card.insert(QStringLiteral("position_ms"), offer.session.value(QStringLiteral("position_ms")).toInteger());
    return card;
}
// The account of a request and the "device_id" of its JSON body.
struct Caller {
    qint64 user = 0;
    QString device;
    // Always set in a Caller that callerOf returns, because the device id was read from it;
    // handlers may dereference it without a check.
    std::optional<QJsonObject> body;
};

// The caller, or the answer that refuses the request.
std::variant<Caller, FakeResponse> callerOf(const RecordedRequest &r)
{
    Caller caller;
    caller.user = DevAuth::userIdOf(r);
    if (caller.user == 0)
        return signedOut();
    caller.body = DevHttp::bodyObject(r, kMaxBodyBytes);
    // An unreadable body and a missing or unusable device_id end in the same 422 answer.
    const std::optional<QString> device = caller.body ? deviceIdIn(caller.body->value(QStringLiteral("device_id"))) : std::nullopt;
    if (!device)
        return DevHttp::failure(422, QStringLiteral("device_id is required"));
    caller.device = *device;
    return caller;
}
} // namespace

CLM_DEV_ROUTES(wave)
{
    // This route group needs nothing from the catalogue, so the parameter is marked as unused.
    Q_UNUSED(catalogue);
    auto store = std::make_shared<WaveStore>();

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/wave/offer"), [store](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        std::optional<QJsonObject> body = DevHttp::bodyObject(r, kMaxBodyBytes);
        if (!body)
            return DevHttp::failure(422, QStringLiteral("A JSON object is required"));
        const std::optional<QString> device = deviceIdIn(body->value(QStringLiteral("device_id")));
        if (!device)
            return DevHttp::failure(422, QStringLiteral("device_id is required"));
        const QJsonValue ttl = body->value(QStringLiteral("ttl_sec"));
        // Limited as a double before the conversion, so a huge number cannot overflow int. 7200
        // becomes 3600 and 45.9 becomes 45, while 0.5, a string or a missing value gives the
        // default of 90.
        const int ttlSec = ttl.isDouble() && ttl.toDouble() >= 1 ? int(std::min<double>(ttl.toDouble(), kMaxTtlSec)) : kDefaultTtlSec;
        const QString name = body->value(QStringLiteral("device_name")).toString(QStringLiteral("Device")).left(kMaxIdLength);
        // What remains after removing the fields about the offer itself is the session, kept as
        // sent and returned unchanged by a claim.
        QJsonObject session = *body;
        for (const char *key : {"device_id", "device_name", "beacon", "ttl_sec"})
            session.remove(QLatin1String(key));

        QList<WaveOffer> &offers = store->live(user);
        // Looking up by device before adding is what keeps each device to a single offer. An offer
        // that has expired is no longer found, so publishing then creates one with a new id and
        // beacon.
        auto it = std::find_if(offers.begin(), offers.end(), [&](const WaveOffer &o) { return o.deviceId == *device; });
        if (it == offers.end()) {
            WaveOffer fresh;
            fresh.id = QStringLiteral("wo-") + randomText(12);
            fresh.deviceId = *device;
            fresh.beacon = randomText(8);
            offers.append(fresh);
            // Appending may move the list's storage, so the iterator is taken again.
            it = offers.end() - 1;
        }
        it->deviceName = name;
        it->session = session;
        it->expiresAtMs = QDateTime::currentMSecsSinceEpoch() + qint64(ttlSec) * 1000;
        it->claimed = false;
        return FakeResponse::json(QJsonObject{{QStringLiteral("offer_id"), it->id}, {QStringLiteral("beacon"), it->beacon}});
    });

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/wave/inbox"), [store](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        const std::optional<QString> device = deviceIdIn(r.queryValue(QStringLiteral("device_id")));
        if (!device)
            return DevHttp::failure(422, QStringLiteral("device_id is required"));
        QJsonArray list;
        for (const WaveOffer &offer : std::as_const(store->live(user))) {
            // A device does not see its own offer, nor one that has already been claimed.
            if (offer.deviceId != *device && !offer.claimed)
                list.append(cardOf(offer, *device));
        }
        return FakeResponse::json(QJsonObject{{QStringLiteral("offers"), list}});
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/wave/proximity"), [store](const RecordedRequest &r) {
        const auto caller = callerOf(r);
        // callerOf returns either the caller or a finished refusal; after this check the variant
        // is known to hold a Caller, as the std::get calls below require.
        if (const FakeResponse *refusal = std::get_if<FakeResponse>(&caller))
            return *refusal;
        const qint64 user = std::get<Caller>(caller).user;
        const QString *device = &std::get<Caller>(caller).device;
        // Beacons are made of lower-case letters and digits, so lowering the reported text makes
        // the match independent of case.
        const QString beacon = std::get<Caller>(caller).body->value(QStringLiteral("beacon")).toString().toLower();
        for (WaveOffer &offer : store->live(user)) {
            if (!beacon.isEmpty() && offer.beacon == beacon && offer.deviceId != *device && !offer.claimed) {
                // Recorded before the card is built, so the card in this answer already says
                // nearby, as do later inbox cards for this device.
                offer.nearbyFor.insert(*device);
                return FakeResponse::json(QJsonObject{{QStringLiteral("matched"), true}, {QStringLiteral("offer"), cardOf(offer, *device)}});
            }
        }
        return FakeResponse::json(QJsonObject{{QStringLiteral("matched"), false}});
    });

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/wave/status/*"), [store](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        const QString id = DevHttp::lastSegment(r);
        // Claimed offers are included here. An offer that has expired or been stopped gives 404,
        // not claimed = false.
        for (const WaveOffer &offer : std::as_const(store->live(user))) {
            if (offer.id == id)
                return FakeResponse::json(QJsonObject{{QStringLiteral("claimed"), offer.claimed}});
        }
        return DevHttp::notFound();
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/wave/stop"), [store](const RecordedRequest &r) {
        const auto caller = callerOf(r);
        if (const FakeResponse *refusal = std::get_if<FakeResponse>(&caller))
            return *refusal;
        const qint64 user = std::get<Caller>(caller).user;
        const QString *device = &std::get<Caller>(caller).device;
        // Stopping without a live offer removes nothing and still answers ok, so the call can be
        // repeated.
        store->live(user).removeIf([&](const WaveOffer &o) { return o.deviceId == *device; });
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/wave/claim/*"), [store](const RecordedRequest &r) {
        const auto caller = callerOf(r);
        if (const FakeResponse *refusal = std::get_if<FakeResponse>(&caller))
            return *refusal;
        const qint64 user = std::get<Caller>(caller).user;
        const QString *device = &std::get<Caller>(caller).device;
        const QString id = DevHttp::lastSegment(r);
        for (WaveOffer &offer : store->live(user)) {
            if (offer.id != id)
                continue;
            // Checked before the claimed flag, so the owner gets this answer whether or not the
            // offer has been taken.
            if (offer.deviceId == *device)
                return DevHttp::failure(409, QStringLiteral("An offer cannot be claimed by its own device"));
            if (offer.claimed)
                return DevHttp::failure(409, QStringLiteral("Offer already claimed"));
            // The first claim wins: a second one gets 409 until the owner publishes again, which
            // clears the flag.
            offer.claimed = true;
            return FakeResponse::json(QJsonObject{{QStringLiteral("session"), offer.session}});
        }
        return DevHttp::failure(404, QStringLiteral("Offer not found"));
    });
}
