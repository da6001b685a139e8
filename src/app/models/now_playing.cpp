/*
 * Reads the channel before the track, so a bad channel is the failure reported first.
 */
#include "now_playing.h"

#include "platform/json.h"

NowPlaying NowPlaying::fromJson(const QJsonObject &map)
{
    NowPlaying n;
    n.channel = Channel::fromJson(Json::requireObject(map, QStringLiteral("channel")));
    n.track = Track::fromJson(Json::requireObject(map, QStringLiteral("track")));
    return n;
}
