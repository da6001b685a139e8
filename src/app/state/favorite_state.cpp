#include "favorite_state.h"

#include "core/api_client.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <cmath>

namespace {
// The whole parts of a list of numbers; fails on anything else.
QSet<qint64> idsOf(const JsonValue &list)
{
    QSet<qint64> ids;
    if (!list.isArray())
        return ids;
    for (const JsonValue &v : list.toArray()) {
        if (v.isInteger())
            ids.insert(v.toInteger());
        else if (v.isDouble() && std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) < 9.0e18)
            ids.insert(qint64(std::trunc(v.toDouble())));
        else
            throw TypeError(QStringLiteral("A favourite id is not a number"));
    }
    return ids;
}
} // namespace

FavoriteState::FavoriteState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

FavoriteState::~FavoriteState() = default;

QCoro::Task<> FavoriteState::refresh()
{
    if (!m_api || !m_api->signedIn()) {
        m_ids.clear();
        m_neteaseIds.clear();
        notifyListeners();
        co_return;
    }
    try {
        const JsonValue reply = co_await m_api->get(QStringLiteral("/api/favorites"));
        const JsonMap map = reply.isMap() ? reply.toMap() : JsonMap();
        QSet<qint64> ids = idsOf(map.value(QStringLiteral("track_ids")));
        QSet<qint64> netease = idsOf(map.value(QStringLiteral("netease_ids")));
        m_ids = std::move(ids);
        m_neteaseIds = std::move(netease);
    } catch (...) {
        // The sets keep what they held.
    }
    notifyListeners();
}
