/*
 * Converts mesh offers between three forms: a cache entry, the JSON map sent to peers, and the
 * object itself. Absent or null text and a missing size fall back to defaults on reading, while
 * the id must be a number.
 */
#include "domain/mesh/mesh_track_offer.h"

#include "domain/cache/cache_entry.h"
#include "platform/errors.h"

namespace {
// Treats an absent key and an explicit null alike, returning the fallback; a present non-string
// throws instead of being converted.
QString textField(const JsonMap &map, const QString &key, const QString &fallback)
{
    const JsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isString())
        throw TypeError(QStringLiteral("field \"%1\": expected a string").arg(key));
    return v.toString();
}
} // namespace

MeshTrackOffer MeshTrackOffer::fromEntry(const CacheEntry &entry)
{
    MeshTrackOffer o;
    o.id = entry.id;
    o.title = entry.title;
    o.artistName = entry.artistName;
    o.kind = cacheKindName(entry.kind);
    o.bytes = entry.bytes;
    return o;
}

MeshTrackOffer MeshTrackOffer::fromJson(const JsonMap &map)
{
    MeshTrackOffer o;
    const JsonValue id = map.value(QStringLiteral("id"));
    // Checked first because the optional read below would let a missing id become 0.
    if (!Json::isNumber(id))
        throw TypeError(QStringLiteral("field \"id\": expected a number"));
    o.id = Json::optionalTruncated(map, QStringLiteral("id")).value_or(0);
    o.title = textField(map, QStringLiteral("title"), QString());
    o.artistName = textField(map, QStringLiteral("artistName"), QString());
    o.kind = textField(map, QStringLiteral("kind"), QStringLiteral("full"));
    // A missing size becomes 0, which pullTrack takes as unknown: it then keeps its general
    // download limit.
    o.bytes = Json::optionalTruncated(map, QStringLiteral("bytes")).value_or(0);
    return o;
}

JsonMap MeshTrackOffer::toJson() const
{
    JsonMap out;
    out.insert(QStringLiteral("id"), id);
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("artistName"), artistName);
    out.insert(QStringLiteral("kind"), kind);
    out.insert(QStringLiteral("bytes"), bytes);
    return out;
}
