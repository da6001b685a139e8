#pragma once
#include <QString>

#include <optional>

// How a track is cached: the whole file, or only its head.
enum class CacheKind { full, intro };

inline QString cacheKindName(CacheKind kind) { return kind == CacheKind::intro ? QStringLiteral("intro") : QStringLiteral("full"); }
// Anything but "intro" reads as full.
inline CacheKind cacheKindFromName(const QString &name) { return name == QLatin1String("intro") ? CacheKind::intro : CacheKind::full; }
