#pragma once
#include "domain/cache/cache_kind.h"
#include "platform/json.h"

#include <QString>

#include <optional>

// One cached track: where its file is, what kind of copy it is, why it was
// cached and how often it has been played from the cache.
class CacheEntry {
public:
    qint64 id = 0;
    QString title;
    QString artistName;
    QString audioUrl;
    CacheKind kind = CacheKind::full;
    qint64 bytes = 0;
    QString fileName;
    std::optional<QString> coverUrl;
    qint64 listenCount = 0;
    qint64 lastPlayedMs = 0;
    qint64 cachedAtMs = 0;
    QString source = QStringLiteral("download");
    qint64 durationSec = 0;

    // Lower ranks are given up first when the cache is over budget.
    int evictionRank() const { return rankOfSource(source); }
    // "predicted" 0, "stream" 1, "download" 2, "queue" 3, "favorite" 4; any
    // other text (a mesh origin among them) 2.
    static int rankOfSource(const QString &source);

    // Reads one index entry. Numbers may be integers or reals (truncated);
    // missing keys take their defaults. Fails with TypeError when a present
    // value has the wrong type.
    static CacheEntry fromJson(const JsonMap &map);
    // All 13 keys in their fixed order.
    JsonMap toJson() const;

    bool operator==(const CacheEntry &other) const = default;
};
