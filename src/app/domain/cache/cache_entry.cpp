/*
 * Converts cache entries to and from their JSON form and ranks them for eviction. fromJson reads
 * its fields through two helpers that treat undefined and null alike as absent and throw on a
 * wrong type, so one bad field fails the whole entry. toJson writes the same keys that fromJson
 * reads.
 */
#include "domain/cache/cache_entry.h"

#include "platform/errors.h"

namespace {
QString stringField(const JsonMap &map, const QString &key, const QString &fallback = QString())
{
    const JsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isString())
        throw TypeError(QStringLiteral("field \"%1\": expected a string").arg(key));
    return v.toString();
}

// Returns nullopt for an absent value so that the caller picks the fallback: 0 for most fields,
// lastPlayedMs for cachedAtMs.
std::optional<qint64> numberField(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!Json::isNumber(v))
        throw TypeError(QStringLiteral("field \"%1\": expected a number").arg(key));
    // Json::optionalTruncated also guards reals beyond the 64-bit range.
    return Json::optionalTruncated(map, key);
}
} // namespace

int CacheEntry::rankOfSource(const QString &source)
{
    if (source == QLatin1String("predicted"))
        return 0;
    if (source == QLatin1String("stream"))
        return 1;
    if (source == QLatin1String("queue"))
        return 3;
    if (source == QLatin1String("favorite"))
        return 4;
    // "download" has no branch of its own and lands here with unlisted sources, after "stream" and
    // before "queue" in eviction order.
    return 2;
}

CacheEntry CacheEntry::fromJson(const JsonMap &map)
{
    CacheEntry e;
    e.id = numberField(map, QStringLiteral("id")).value_or(0);
    e.title = stringField(map, QStringLiteral("title"));
    e.artistName = stringField(map, QStringLiteral("artistName"));
    e.audioUrl = stringField(map, QStringLiteral("audioUrl"));
    // A missing kind arrives as an empty string, so cacheKindFromName decides the result, not the
    // member's initialiser.
    e.kind = cacheKindFromName(stringField(map, QStringLiteral("kind")));
    e.bytes = numberField(map, QStringLiteral("bytes")).value_or(0);
    e.fileName = stringField(map, QStringLiteral("fileName"));
    // Tested first because stringField would turn a missing cover into an empty string, and
    // coverUrl has to stay nullopt then.
    const JsonValue cover = map.value(QStringLiteral("coverUrl"));
    if (!cover.isUndefined() && !cover.isNull())
        e.coverUrl = stringField(map, QStringLiteral("coverUrl"));
    e.listenCount = numberField(map, QStringLiteral("listenCount")).value_or(0);
    e.lastPlayedMs = numberField(map, QStringLiteral("lastPlayedMs")).value_or(0);
    // Must follow the read of lastPlayedMs, which stands in here: an entry with lastPlayedMs 5000
    // and no cachedAtMs gets 5000.
    e.cachedAtMs = numberField(map, QStringLiteral("cachedAtMs")).value_or(e.lastPlayedMs);
    e.source = stringField(map, QStringLiteral("source"), QStringLiteral("download"));
    e.durationSec = numberField(map, QStringLiteral("durationSec")).value_or(0);
    return e;
}

JsonMap CacheEntry::toJson() const
{
    JsonMap out;
    out.insert(QStringLiteral("id"), id);
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("artistName"), artistName);
    out.insert(QStringLiteral("audioUrl"), audioUrl);
    out.insert(QStringLiteral("kind"), cacheKindName(kind));
    out.insert(QStringLiteral("bytes"), bytes);
    out.insert(QStringLiteral("fileName"), fileName);
    out.insert(QStringLiteral("coverUrl"), Json::orNull(coverUrl));
    out.insert(QStringLiteral("listenCount"), listenCount);
    out.insert(QStringLiteral("lastPlayedMs"), lastPlayedMs);
    out.insert(QStringLiteral("cachedAtMs"), cachedAtMs);
    out.insert(QStringLiteral("source"), source);
    out.insert(QStringLiteral("durationSec"), durationSec);
    return out;
}
