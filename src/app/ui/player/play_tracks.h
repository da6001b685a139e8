#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The actions that screens listing tracks share. Each takes the calling
// view (for its state objects, its navigator and its snack bars).

// The playable tracks among backend track maps: JSON objects that read as a
// track with a non-empty audio URL (maps that do not read are left out).
QList<Track> playableTracksFromMaps(const JsonList &maps);

// Plays the maps' playable tracks as the queue under `label`, starting at
// `start` (clamped), and opens the player screen; a failed start shows the
// player's error text in a snack bar. Without playable tracks it does nothing.
QCoro::Task<> playTrackMaps(QWidget *context, JsonList maps, QString label, int start = 0);

// Queues the tracks for download into the cache and says so in a snack bar;
// returns how many were passed (0 for an empty list, which shows nothing).
QCoro::Task<int> downloadTracks(QWidget *context, QList<Track> tracks);
QCoro::Task<int> downloadTrackMaps(QWidget *context, JsonList maps);

// Puts the tracks at the end of the play queue and says so in a snack bar;
// returns how many were queued (0 for an empty list or without a player, and
// then nothing is shown).
int queueTracks(QWidget *context, QList<Track> tracks);

// Offers the track's cached file as a ringtone (queuing a download first when
// it has none), and says what to do in a snack bar.
QCoro::Task<> setTrackRingtone(QWidget *context, Track track);

// A media URL made absolute against `base`: empty stays empty, "http…" is
// kept, anything else is put straight after the base.
QString absMedia(const QString &base, const std::optional<QString> &url);
