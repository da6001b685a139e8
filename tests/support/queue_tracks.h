#pragma once
#include "domain/models/track.h"

#include <QList>
#include <QString>

// Plain catalogue tracks for queue tests: "Track <id>", three minutes, a
// stream path under /media/audio.
namespace QueueTracks {
inline Track track(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Track %1").arg(id);
    t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    t.durationSec = 180;
    return t;
}

inline QList<Track> tracks(const QList<qint64> &ids)
{
    QList<Track> out;
    for (qint64 id : ids)
        out.append(track(id));
    return out;
}

inline QList<qint64> idsOf(const QList<Track> &list)
{
    QList<qint64> out;
    for (const Track &t : list)
        out.append(t.id);
    return out;
}
} // namespace QueueTracks
