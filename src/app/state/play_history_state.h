#pragma once
#include "domain/models/track.h"
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

// The play history of this device. Start-up awaits its bootstrap, so the
// history is loaded before anything can play.
class PlayHistoryState : public Observable {
    Q_OBJECT
public:
    explicit PlayHistoryState(QObject *parent = nullptr);
    ~PlayHistoryState() override;

    // Loads the history file; keeps an empty history when it cannot be read.
    QCoro::Task<> bootstrap();
    // Records one play of `track` at `positionMs`.
    QCoro::Task<> record(Track track, qint64 positionMs = 0);

    // Up to 20 tracks likely to follow the track `currentId`, best first.
    QList<Track> predictUpcoming(int currentId) const;

    bool ready() const { return m_ready; }

protected:
    bool m_ready = false;
};
