/*
 * Keeps two sets of favourite ids, one by track id and one by NetEase id, as a local copy of what
 * the server holds. refresh() replaces both from one reply, while the toggles ask the server first
 * and change a set only after the request has succeeded. togglesLive() and liveIdFor() decide
 * which set and id apply to a track, so isFavorite() and toggleTrack() agree. This object may be
 * destroyed during a request, so members are touched afterwards only while the QPointer still
 * holds.
 */
#include "state/favorite_state.h"

#include "domain/api/api_client.h"
#include "platform/log.h"

#include <QPointer>

#include <cmath>

namespace {
bool isNetEase(const Track &track) { return track.source && track.source->toLower() == QLatin1String("netease"); }

// The whole parts of a list of numbers; fails with TypeError on anything else.
QSet<qint64> wholeNumbers(const JsonValue &value)
{
    QSet<qint64> out;
    // A missing list counts as an empty one, not as an error, so a reply without it empties that
    // set.
    if (!value.isArray())
        return out;
    for (const JsonValue &v : value.toArray()) {
        if (v.isInteger())
            out.insert(v.toInteger());
        else if (v.isDouble() && std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) < 9.0e18)
            out.insert(qint64(std::trunc(v.toDouble())));
        else
            throw TypeError(QStringLiteral("favourite id is not a number"));
    }
    return out;
}
} // namespace

FavoriteState::FavoriteState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

FavoriteState::~FavoriteState() = default;

QCoro::Task<> FavoriteState::refresh()
{
    QPointer<FavoriteState> self(this);
    // Raised even when signed out, so a reply still on its way cannot bring back the favourites
    // cleared below.
    const quint64 generation = ++m_refreshGeneration;
    if (!m_api || !m_api->signedIn()) {
        m_ids.clear();
        m_neteaseIds.clear();
        notifyListeners();
        co_return;
    }
    try {
        const JsonValue reply = co_await m_api->get(QStringLiteral("/api/favorites"));
        if (!self)
            co_return;
        if (generation != m_refreshGeneration) {
            // A later refresh (or a sign-out) has the say.
            notifyListeners();
            co_return;
        }
        const JsonMap map = reply.isMap() ? reply.toMap() : JsonMap();
        // Both lists are read before either set changes: all or nothing.
        QSet<qint64> ids = wholeNumbers(map.value(QStringLiteral("track_ids")));
        QSet<qint64> netease = wholeNumbers(map.value(QStringLiteral("netease_ids")));
        m_ids = std::move(ids);
        m_neteaseIds = std::move(netease);
    } catch (...) {
        // The sets keep what they held.
        logSetAside(lcState, "Loading the favourites");
    }
    if (self)
        notifyListeners();
}

bool FavoriteState::isFavorite(const Track &track) const
{
    if (!togglesLive(track))
        return isFav(track.id);
    const std::optional<qint64> n = liveIdFor(track);
    return n && m_neteaseIds.contains(*n);
}

// Both conditions are needed: a NetEase track with a blank audio URL is handled by its plain track
// id instead.
bool FavoriteState::togglesLive(const Track &track) { return isNetEase(track) && !track.audioUrl.trimmed().isEmpty(); }

// Tries the explicit NetEase id, then a negative track id, then the external id as a decimal
// number. A negative id holds the complement: -124 gives 123. A source that yields a number ends
// the search even if that number is then refused for being below 1, so a NetEase id of 0 gives
// none.
std::optional<qint64> FavoriteState::liveIdFor(const Track &track)
{
    std::optional<qint64> n = track.neteaseId;
    if (!n && track.id < 0)
        n = ~track.id;
    if (!n && track.externalId) {
        bool ok = false;
        const qint64 parsed = track.externalId->trimmed().toLongLong(&ok, 10);
        if (ok)
            n = parsed;
    }
    if (!n || *n < 1)
        return std::nullopt;
    return n;
}

// Unlike isFavorite(), this does not look at the audio URL: a NetEase track is checked against the
// NetEase set even when the URL is blank.
bool FavoriteState::isNetFav(const Track &track) const
{
    if (!isNetEase(track))
        return isFav(track.id);
    const std::optional<qint64> key = neteaseKeyFor(track);
    return key && m_neteaseIds.contains(*key);
}

// Narrower than liveIdFor(): the external id is not consulted and the result is not checked for
// being positive.
std::optional<qint64> FavoriteState::neteaseKeyFor(const Track &track)
{
    if (track.neteaseId)
        return track.neteaseId;
    if (isNetEase(track) && track.id < 0)
        return ~track.id;
    return std::nullopt;
}

QCoro::Task<bool> FavoriteState::toggleTrack(Track track)
{
    // Checked before the branch because toggleLive() uses m_api without a check of its own, and so
    // that a signed-out user gets this error and not one about a missing id.
    if (!m_api || !m_api->signedIn())
        throw FavoriteNeedSignIn();
    if (togglesLive(track))
        co_return co_await toggleLive(std::move(track));
    co_return co_await toggle(track.id);
}

// The local set decides between adding and removing, and the returned value is the new state. If
// the request throws, the set stays as it was and nobody is notified.
QCoro::Task<bool> FavoriteState::toggle(qint64 id)
{
    if (!m_api || !m_api->signedIn())
        throw FavoriteNeedSignIn();
    QPointer<FavoriteState> self(this);
    const QString path = QStringLiteral("/api/favorites/") + QString::number(id);
    bool now;
    if (m_ids.contains(id)) {
        co_await m_api->del(path);
        now = false;
        if (self)
            m_ids.remove(id);
    } else {
        co_await m_api->post(path);
        now = true;
        if (self)
            m_ids.insert(id);
    }
    if (self)
        notifyListeners();
    co_return now;
}

QCoro::Task<bool> FavoriteState::toggleLive(Track track)
{
    const std::optional<qint64> n = liveIdFor(track);
    // Reached when a track counts as live but none of its id fields gives a usable number.
    if (!n)
        throw PlainError(QStringLiteral("missing NetEase id — cannot favorite"));

    QPointer<FavoriteState> self(this);
    const QString key = QString::number(*n);
    bool now;
    if (m_neteaseIds.contains(*n)) {
        co_await m_api->del(QStringLiteral("/api/favorites/live?source=netease&external_id=") + key);
        now = false;
        if (self)
            m_neteaseIds.remove(*n);
    } else {
        JsonMap body;
        body.insert(QStringLiteral("source"), QStringLiteral("netease"));
        body.insert(QStringLiteral("external_id"), key);
        body.insert(QStringLiteral("title"), track.title);
        body.insert(QStringLiteral("artist_name"), track.artistName);
        body.insert(QStringLiteral("audio_url"), track.audioUrl);
        body.insert(QStringLiteral("duration_sec"), track.durationSec);
        // The cover is optional: the key is left out rather than sent empty.
        if (track.coverUrl && !track.coverUrl->isEmpty())
            body.insert(QStringLiteral("cover_url"), *track.coverUrl);
        const JsonValue reply = co_await m_api->post(QStringLiteral("/api/favorites/live"), JsonValue(body));
        now = true;
        if (self) {
            // The reply may name a track id for the new favourite, which then joins the other set
            // too. A missing or non-numeric id is ignored, since the request itself has succeeded.
            if (reply.isMap()) {
                const JsonValue id = reply.toMap().value(QStringLiteral("track_id"));
                if (id.isInteger())
                    m_ids.insert(id.toInteger());
                else if (id.isDouble() && std::isfinite(id.toDouble()) && std::fabs(id.toDouble()) < 9.0e18)
                    m_ids.insert(qint64(id.toDouble()));
            }
            m_neteaseIds.insert(*n);
        }
    }
    if (self)
        notifyListeners();
    co_return now;
}
