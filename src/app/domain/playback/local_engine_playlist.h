#pragma once
#include "domain/playback/local_media_engine.h"
#include "domain/playback/play_order.h"

#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

// The local engine's own playlist as the local player drives it: whether the
// engine holds the whole queue, the engine's playlist mode for a repeat mode,
// keeping the playlist in step with queue edits, and the steps (jump, next,
// previous) taken in it. While a step is under way the engine's playlist
// events are the step's own, and the player does not follow them.
class LocalEnginePlaylist {
public:
    enum class Step { jump, next, previous };

    LocalEnginePlaylist() = default;
    LocalEnginePlaylist(const LocalEnginePlaylist &) = delete;
    LocalEnginePlaylist &operator=(const LocalEnginePlaylist &) = delete;
    ~LocalEnginePlaylist() { *m_alive = false; }

    void bind(LocalMediaEngine *engine) { m_engine = engine; }

    // The engine was last handed the whole queue as its playlist.
    bool holdsQueue() const { return m_holdsQueue; }
    void setHoldsQueue(bool on) { m_holdsQueue = on; }
    bool stepping() const { return m_stepping; }

    // "one" repeats the medium; "all" loops where the engine can wrap by
    // itself (it holds the queue, or the queue has one entry); else none.
    LocalMediaEngine::PlaylistMode modeFor(PlayOrder::Repeat repeat, int queueLength) const;

    // Makes `medias` the playlist around the entry that plays (`index`);
    // true once done with the engine still there. Failures reach the caller.
    QCoro::Task<bool> sync(QStringList medias, int index);
    // Takes the step (to `index` for a jump) and plays; false when the
    // engine refused either (logged) or is gone.
    QCoro::Task<bool> step(Step step, int index);

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QPointer<LocalMediaEngine> m_engine;
    bool m_holdsQueue = false;
    bool m_stepping = false;
};
