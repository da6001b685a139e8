#pragma once
#include "platform/json.h"

#include <QString>

class CacheEntry;

// One cached track as a mesh peer offers it.
class MeshTrackOffer {
public:
    qint64 id = 0;
    QString title;
    QString artistName;
    QString kind = QStringLiteral("full"); // "full" or "intro"
    qint64 bytes = 0;

    static MeshTrackOffer fromEntry(const CacheEntry &entry);
    // Reads a received offer: "id" is required and must be a number; a
    // present value of the wrong type fails with TypeError.
    static MeshTrackOffer fromJson(const JsonMap &map);
    // "id", "title", "artistName", "kind", "bytes" in that order.
    JsonMap toJson() const;

    bool operator==(const MeshTrackOffer &other) const = default;
};
