/*
 * Reads the channel and track from their nested maps, leaving field checks to each model's own
 * fromJson.
 */
#include "domain/models/now_playing.h"

#include "platform/json.h"

NowPlaying NowPlaying::fromJson(const JsonMap &map)
{
    NowPlaying n;
    n.channel = Channel::fromJson(Json::requireMap(map, QStringLiteral("channel")));
    n.track = Track::fromJson(Json::requireMap(map, QStringLiteral("track")));
    return n;
}
