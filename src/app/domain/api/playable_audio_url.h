#pragma once
#include "domain/models/track.h"

#include <QString>

// The URL to stream for a track. `base` is the API base URL without a
// trailing slash. URLs already under /api/stream/ are only made absolute;
// open-catalogue URLs, and foreign URLs of tracks without a catalogue id, go
// through the backend's remote proxy; other foreign URLs through the
// backend's stream of the track.
QString playableAudioUrl(const QString &base, const Track &track, bool eco = false);
