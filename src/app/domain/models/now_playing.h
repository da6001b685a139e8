#pragma once
#include "domain/models/channel.h"
#include "domain/models/track.h"

// The channel and track the cloud player is on.
class NowPlaying {
public:
    Channel channel;
    Track track;

    // Both keys must hold maps; fails with TypeError otherwise.
    static NowPlaying fromJson(const JsonMap &map);
};
