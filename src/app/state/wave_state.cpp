/*
 * Runs both ends of handing playback to another device, with timers that repeat requests and
 * guards against replies that come late. On the source, startWave() publishes an offer and then
 * lets _publish() and _pollStatus() repeat until a claim or stopWave() ends the wave. On the
 * receiver, pollInbox() and reportBeacon() fill the pending offer that continueHere() claims.
 * bootstrap() comes first, as it sets the device id the requests carry. Coroutines that use
 * members after a wait first test a QPointer to this object, and the waving ones also a generation
 * number.
 */
#include "state/wave_state.h"

#include "domain/api/api_client.h"
#include "domain/mesh/mesh_network.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/auth_state.h"
#include "state/offline_state.h"
#include "state/player_state.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace {
const QString kDeviceIdKey = QStringLiteral("clm_wave_device_id");
const QString kDeviceNameKey = QStringLiteral("clm_wave_device_name");
// The random part of a new device id lies in [0, kDeviceIdRandomBound).
constexpr quint32 kDeviceIdRandomBound = 1048576;

// A reply that must be an object.
JsonMap replyMap(const JsonValue &reply, const char *what)
{
    // The throw lands in the calling coroutine's catch block, or, for _pollStatus(), which has
    // none, in the handler of runQuietly().
    if (!reply.isMap())
        throw TypeError(QStringLiteral("the %1 reply is not an object").arg(QLatin1String(what)));
    return reply.toMap();
}

// A present value of another type than expected fails the reader.
void checkType(const JsonMap &map, const QString &key, bool (*ok)(const JsonValue &))
{
    const JsonValue value = map.value(key);
    if (!Json::isAbsent(value) && !ok(value))
        throw TypeError(QStringLiteral("\"%1\" has the wrong type").arg(key));
}

bool isString(const JsonValue &v) { return v.isString(); }
bool isBool(const JsonValue &v) { return v.isBool(); }
bool isNumber(const JsonValue &v) { return Json::isNumber(v); }

// Background work whose failure changes nothing.
void runQuietly(QCoro::Task<> task, const char *what)
{
    // `what` is kept as a bare pointer until the task fails, so callers have to pass text that
    // outlives the task, such as a string literal.
    fireAndForget(std::move(task), [what](std::exception_ptr error) { logSetAside(lcState, what, error); });
}
} // namespace

WaveOfferCard WaveOfferCard::fromJson(const JsonMap &map)
{
    WaveOfferCard card;
    card.offerId = Json::requireString(map, QStringLiteral("offer_id"));
    // "artist_name" and "cover_url", like "position_ms" below, are checked although the card does
    // not keep them: a wrong type there still rejects the offer.
    for (const char *key : {"device_name", "track_title", "artist_name", "cover_url"})
        checkType(map, QLatin1String(key), isString);
    checkType(map, QStringLiteral("nearby"), isBool);
    checkType(map, QStringLiteral("position_ms"), isNumber);
    // The fallback is the member's own default, so an offer without a name reads "Device" and one
    // without a title "Now playing".
    card.deviceName = Json::optionalString(map, QStringLiteral("device_name")).value_or(card.deviceName);
    card.trackTitle = Json::optionalString(map, QStringLiteral("track_title")).value_or(card.trackTitle);
    card.nearby = Json::optionalBool(map, QStringLiteral("nearby")).value_or(false);
    return card;
}

WaveState::WaveState(ApiClient *api, PlayerState *player, AuthState *auth, OfflineState *offline, QObject *parent)
    : Observable(parent), m_api(api), m_player(player), m_auth(auth), m_offline(offline)
{
}

WaveState::~WaveState() = default;

MeshNetwork *WaveState::_mesh() const { return m_offline ? m_offline->mesh() : nullptr; }

QCoro::Task<> WaveState::bootstrap()
{
    if (m_bootstrapped || m_disposed)
        co_return;
    // Set before the first wait, so a second call made while the first is still polling returns at
    // once and starts no second timer.
    m_bootstrapped = true;
    QPointer<WaveState> self(this);

    Preferences &prefs = Preferences::instance();
    const QString storedId = prefs.getString(kDeviceIdKey).value_or(QString());
    if (storedId.isEmpty()) {
        // Gives an id such as "dv-1700000000000-52341": the time in milliseconds, then the random
        // part. It is stored right away so that later starts keep the same identity.
        m_deviceId = QStringLiteral("dv-%1-%2")
                         .arg(QDateTime::currentMSecsSinceEpoch())
                         .arg(QRandomGenerator::system()->bounded(kDeviceIdRandomBound));
        prefs.setString(kDeviceIdKey, m_deviceId);
    } else {
        m_deviceId = storedId;
    }
    m_deviceName = prefs.getString(kDeviceNameKey).value_or(QStringLiteral("Tablet"));
    prefs.setString(kDeviceNameKey, m_deviceName);

    // The timer starts before the first poll is awaited. A poll that takes longer than 3 seconds
    // therefore overlaps the next one, which the request numbers in pollInbox() allow for.
    m_inboxTimer = Scheduler::instance().periodic(kInboxIntervalMs, [this]() { runQuietly(pollInbox(), "Polling the wave inbox"); });
    co_await pollInbox();
    // dispose() may have run during the poll; going on would subscribe again to what it had just
    // let go.
    if (!self || m_disposed)
        co_return;

    _listenMeshBeacons();
    // A mesh switched on later is listened to as soon as it appears.
    if (m_offline && !m_offlineSubscription)
        m_offlineSubscription = connect(m_offline, &Observable::changed, this, [this]() { _followMesh(); });
    notifyListeners();
}

void WaveState::_listenMeshBeacons()
{
    // The old connection goes first. startWave() calls this again for a mesh that is already
    // listened to, and a second connection would report each beacon twice.
    QObject::disconnect(m_beaconSubscription);
    m_beaconSubscription = {};
    m_listenedMesh = _mesh();
    if (!m_listenedMesh)
        return;
    m_beaconSubscription = connect(m_listenedMesh.data(), &MeshNetwork::waveBeaconHeard, this,
                                   [this](const QString &beacon) { runQuietly(reportBeacon(beacon), "Reporting a wave beacon"); });
}

void WaveState::_followMesh()
{
    if (m_disposed)
        return;
    // Changes of the offline state that leave the mesh as it was end here, without a new
    // subscription.
    MeshNetwork *mesh = _mesh();
    if (mesh == m_listenedMesh.data())
        return;
    _listenMeshBeacons();
    // A mesh that appears while this device waves carries its beacon too.
    if (mesh && m_waving && m_beacon)
        mesh->setWaveBeacon(m_beacon);
}

QCoro::Task<> WaveState::setWaving(bool on)
{
    if (on)
        co_await startWave();
    else
        co_await stopWave();
}

QCoro::Task<> WaveState::pollInbox()
{
    // Numbers the polls so that late replies can be told apart. If polls 5 and 6 are under way and
    // 6 answers first, m_inboxApplied becomes 6 and the reply to 5 is dropped. A failed poll does
    // not move m_inboxApplied, so an older good reply still counts.
    const quint64 request = ++m_inboxRequests;
    if (!m_api->signedIn()) {
        // Being signed out counts as an answer too: a reply to a poll sent before cannot bring the
        // cleared offer back.
        m_inboxApplied = request;
        if (m_incoming) {
            m_incoming.reset();
            notifyListeners();
        }
        co_return;
    }
    QPointer<WaveState> self(this);
    QList<WaveOfferCard> offers;
    try {
        ApiClient::Query query{{QStringLiteral("device_id"), m_deviceId}};
        const JsonValue reply = co_await m_api->get(QStringLiteral("/api/wave/inbox"), query);
        if (!self || request < m_inboxApplied)
            co_return;
        const JsonMap map = replyMap(reply, "inbox");
        const JsonValue offersValue = map.value(QStringLiteral("offers"));
        // A reply without "offers" reads as an empty list and clears the pending offer below.
        if (!Json::isAbsent(offersValue)) {
            if (!offersValue.isArray())
                throw TypeError(QStringLiteral("\"offers\" is not a list"));
            for (const JsonValue &item : offersValue.toArray()) {
                // One malformed entry rejects the whole reply, since the list is applied only
                // after the loop has read it to the end.
                if (!item.isMap())
                    throw TypeError(QStringLiteral("an offer is not an object"));
                offers.append(WaveOfferCard::fromJson(item.toMap()));
            }
        }
    } catch (...) {
        // The previous offer stays until a good reply replaces it.
        logSetAside(lcState, "Polling the wave inbox");
        co_return;
    }
    m_inboxApplied = request;
    if (offers.isEmpty()) {
        if (m_incoming) {
            m_incoming.reset();
            notifyListeners();
        }
        co_return;
    }
    // Nearby offers move to the front and the backend's order is kept within both groups: from A
    // (far), B (near), C (near), B becomes the pending offer.
    std::stable_partition(offers.begin(), offers.end(), [](const WaveOfferCard &o) { return o.nearby; });
    m_incoming = offers.first();
    notifyListeners();
}

// The beacon is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<> WaveState::reportBeacon(QString beacon)
{
    if (!m_api->signedIn() || beacon.isEmpty())
        co_return;
    QPointer<WaveState> self(this);
    try {
        JsonMap body;
        body.insert(QStringLiteral("device_id"), m_deviceId);
        body.insert(QStringLiteral("beacon"), beacon.toLower());
        const JsonValue reply = co_await m_api->post(QStringLiteral("/api/wave/proximity"), JsonValue(body));
        if (!self)
            co_return;
        const JsonMap map = replyMap(reply, "proximity");
        const JsonValue offer = map.value(QStringLiteral("offer"));
        // A match shows at once instead of waiting for the next inbox poll. Without one, the
        // pending offer stays as it is.
        if (map.value(QStringLiteral("matched")).isTrue() && offer.isMap()) {
            m_incoming = WaveOfferCard::fromJson(offer.toMap());
            notifyListeners();
        }
    } catch (...) {
        logSetAside(lcState, "Reporting a wave beacon");
    }
}

QCoro::Task<> WaveState::startWave()
{
    if (!m_api->signedIn()) {
        m_status = QStringLiteral("Sign in to Wave");
        notifyListeners();
        co_return;
    }
    if (!m_player->nowPlaying()) {
        m_status = QStringLiteral("Play a track first");
        notifyListeners();
        co_return;
    }
    // The new generation makes replies to an earlier wave stale. It is kept in a local so that the
    // code after the wait can tell whether this wave is still the current one.
    const quint64 generation = ++m_waveGeneration;
    m_waving = true;
    m_status = QStringLiteral("Wave on — bring another device close");
    notifyListeners();
    _listenMeshBeacons();

    QPointer<WaveState> self(this);
    // The first offer is awaited before the timers start, so the beacon a good reply brings is
    // known when the mesh gets it below. A failed publish does not end the wave: the timers start
    // all the same and try again.
    co_await _publish();
    // Stopped (or started again) while the first offer was on its way.
    if (!self || generation != m_waveGeneration || !m_waving)
        co_return;
    if (MeshNetwork *mesh = _mesh())
        mesh->setWaveBeacon(m_beacon);
    // A second start while already waving gets here with the earlier timers running; they are
    // ended before new ones take their place.
    m_publishTimer.cancel();
    m_statusTimer.cancel();
    m_publishTimer = Scheduler::instance().periodic(kPublishIntervalMs, [this]() { runQuietly(_publish(), "Publishing a wave offer"); });
    m_statusTimer = Scheduler::instance().periodic(kStatusIntervalMs, [this]() { runQuietly(_pollStatus(), "Watching a wave offer"); });
}

QCoro::Task<> WaveState::_publish()
{
    if (!m_waving || !m_api->signedIn())
        co_return;
    const quint64 generation = m_waveGeneration;
    QPointer<WaveState> self(this);
    // Tested after each wait below. `self` comes first because the other two conditions read
    // members of an object that may be gone.
    const auto current = [&]() { return self && generation == m_waveGeneration && m_waving; };
    try {
        // Without a snapshot nothing is sent and the earlier offer id stays in place.
        const std::optional<JsonMap> snapshot = co_await m_player->waveSnapshot(m_auth ? m_auth->lyricsDisplayLang() : std::nullopt);
        if (!current() || !snapshot)
            co_return;
        JsonMap body = *snapshot;
        body.insert(QStringLiteral("device_id"), m_deviceId);
        body.insert(QStringLiteral("device_name"), m_deviceName);
        // The beacon from an earlier reply is sent along with later offers, and a reply that names
        // none leaves it unchanged.
        if (m_beacon)
            body.insert(QStringLiteral("beacon"), *m_beacon);
        // Offers are renewed every 4 seconds against a lifetime of 90, so about 22 attempts fit in
        // before one runs out.
        body.insert(QStringLiteral("ttl_sec"), kOfferTtlSec);
        const JsonValue reply = co_await m_api->post(QStringLiteral("/api/wave/offer"), JsonValue(body));
        if (!current())
            co_return;
        const JsonMap map = replyMap(reply, "offer");
        const std::optional<QString> offerId = Json::optionalString(map, QStringLiteral("offer_id"));
        const std::optional<QString> beacon = Json::optionalString(map, QStringLiteral("beacon"));
        // Assigned even when the reply has no id; _pollStatus() then sends no request until a
        // later offer brings one.
        m_offerId = offerId;
        if (beacon)
            m_beacon = beacon;
        if (MeshNetwork *mesh = _mesh())
            mesh->setWaveBeacon(m_beacon);
        notifyListeners();
    } catch (...) {
        logSetAside(lcState, "Publishing a wave offer");
        if (!current())
            co_return;
        m_status = QStringLiteral("Wave publish failed");
        notifyListeners();
    }
}

QCoro::Task<> WaveState::_pollStatus()
{
    if (!m_waving || !m_offerId)
        co_return;
    const quint64 generation = m_waveGeneration;
    QPointer<WaveState> self(this);
    const auto current = [&]() { return self && generation == m_waveGeneration && m_waving; };
    ApiClient::Query query{{QStringLiteral("device_id"), m_deviceId}};
    // No try block here: a failure ends this round, runQuietly() logs it and the timer asks again
    // 2 seconds later.
    const JsonValue reply = co_await m_api->get(QStringLiteral("/api/wave/status/") + *m_offerId, query);
    if (!current())
        co_return;
    if (!replyMap(reply, "status").value(QStringLiteral("claimed")).isTrue())
        co_return;
    // Playback pauses before the wave is stopped, so this device falls silent without waiting for
    // the stop request.
    if (m_player->playing()) {
        co_await m_player->pauseOnly();
        if (!current())
            co_return;
    }
    co_await stopWave();
    // stopWave() has raised the generation, so current() would be false here. m_waving tells
    // instead whether a new wave began meanwhile. The message is set only now because stopWave()
    // clears the status.
    if (!self || m_waving)
        co_return;
    m_status = QStringLiteral("Continued on another device");
    notifyListeners();
}

void WaveState::_endWaving()
{
    // Turns replies still under way stale. The offer id and beacon stay until stopWave() clears
    // them after its request.
    ++m_waveGeneration;
    m_waving = false;
    m_publishTimer.cancel();
    m_statusTimer.cancel();
    if (MeshNetwork *mesh = _mesh())
        mesh->setWaveBeacon(std::nullopt);
}

QCoro::Task<> WaveState::stopWave()
{
    // Waving ends locally before the request goes out, so a failed request cannot keep the timers
    // or the mesh beacon going.
    _endWaving();
    QPointer<WaveState> self(this);
    if (m_api->signedIn()) {
        try {
            JsonMap body;
            body.insert(QStringLiteral("device_id"), m_deviceId);
            co_await m_api->post(QStringLiteral("/api/wave/stop"), JsonValue(body));
        } catch (...) {
            logSetAside(lcState, "Stopping a wave");
        }
        if (!self)
            co_return;
    }
    // Waving may have started again while the stop request ran.
    if (m_waving)
        co_return;
    m_offerId.reset();
    m_beacon.reset();
    m_status.reset();
    notifyListeners();
}

QCoro::Task<> WaveState::continueHere()
{
    if (!m_incoming || m_busy || !m_api->signedIn())
        co_return;
    QPointer<WaveState> self(this);
    // Copied because an inbox poll may replace or clear m_incoming while the claim is under way.
    const QString offerId = m_incoming->offerId;
    m_busy = true;
    m_status = QStringLiteral("Transferring…");
    notifyListeners();
    try {
        JsonMap body;
        body.insert(QStringLiteral("device_id"), m_deviceId);
        const JsonValue reply = co_await m_api->post(QStringLiteral("/api/wave/claim/") + offerId, JsonValue(body));
        if (!self)
            co_return;
        // A reply without a "session" object throws, so it ends as a failed claim before the
        // player is touched.
        const JsonMap session = Json::requireMap(replyMap(reply, "claim"), QStringLiteral("session"));
        co_await m_player->applyWaveSession(session);
        if (!self)
            co_return;
        const JsonValue lang = session.value(QStringLiteral("lyrics_lang"));
        if (lang.isString() && m_auth) {
            co_await m_auth->setLyricsDisplayLang(lang.toString());
            if (!self)
                co_return;
        }
        // Cleared only after the session and language were applied, so a claim that fails leaves
        // the offer there for another try.
        m_incoming.reset();
        m_status = QStringLiteral("Wave Transfer complete");
    } catch (...) {
        if (!self)
            co_return;
        m_status = QStringLiteral("Claim failed: ") + errorText(std::current_exception());
    }
    m_busy = false;
    notifyListeners();
}

void WaveState::dispose()
{
    // Besides the cancelled timers, this flag stops a bootstrap() that is still waiting and makes
    // _followMesh() return early. m_bootstrapped stays set, so the object cannot be started again.
    m_disposed = true;
    m_inboxTimer.cancel();
    m_publishTimer.cancel();
    m_statusTimer.cancel();
    QObject::disconnect(m_beaconSubscription);
    m_beaconSubscription = {};
    QObject::disconnect(m_offlineSubscription);
    m_offlineSubscription = {};
    m_listenedMesh.clear();
}
