#pragma once
#include "models/track.h"

#include <QString>

// The URL to stream for a track. `base` is the backend's base URL without a
// trailing slash. With `eco`, the track's low-bitrate URL is used when it has
// one. Catalogue URLs of outside services are routed through the backend's
// stream proxy; URLs already on the backend are only made absolute.
QString playableAudioUrl(const QString &base, const Track &track, bool eco = false);
