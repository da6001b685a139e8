#pragma once
#include "models/channel.h"
#include "models/track.h"

// The channel and track the cloud player is on.
class NowPlaying {
public:
    Channel channel;
    Track track;

    // Both keys must hold maps; fails with TypeError otherwise.
    static NowPlaying fromJson(const JsonMap &map);
};
