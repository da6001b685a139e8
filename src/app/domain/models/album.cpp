/*
 * Builds an album summary from a JSON map, insisting on id, title and owner while the cover may
 * stay unset and the track count falls back to 0.
 */
#include "domain/models/album.h"

#include "platform/json.h"

Album Album::fromJson(const JsonMap &map)
{
    Album a;
    a.id = Json::requireInt(map, QStringLiteral("id"));
    a.title = Json::requireString(map, QStringLiteral("title"));
    a.ownerUsername = Json::requireString(map, QStringLiteral("owner_username"));
    a.coverUrl = Json::optionalString(map, QStringLiteral("cover_url"));
    a.trackCount = Json::optionalTruncated(map, QStringLiteral("track_count")).value_or(0);
    return a;
}
