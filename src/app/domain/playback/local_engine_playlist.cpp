/*
 * Chooses the engine's repeat mode and runs playlist operations that may outlast both the engine
 * and this object. The coroutines therefore keep local copies of what they need after an await,
 * and touch members again only once the shared flag says the object is still there.
 */
#include "domain/playback/local_engine_playlist.h"

#include "platform/log.h"

LocalMediaEngine::PlaylistMode LocalEnginePlaylist::modeFor(PlayOrder::Repeat repeat, int queueLength) const
{
    if (repeat == PlayOrder::Repeat::one)
        return LocalMediaEngine::PlaylistMode::single;
    // With one entry at a time the queue moves on at each end instead.
    if (repeat == PlayOrder::Repeat::all && (m_holdsQueue || queueLength <= 1))
        return LocalMediaEngine::PlaylistMode::loop;
    return LocalMediaEngine::PlaylistMode::none;
}

QCoro::Task<bool> LocalEnginePlaylist::sync(QStringList medias, int index)
{
    if (!m_engine)
        co_return false;
    const QPointer<LocalMediaEngine> engine = m_engine;
    co_await engine->syncPlaylist(medias, index);
    // Reads the local pointer, not the member, as this object may be gone after the await.
    co_return bool(engine);
}

QCoro::Task<bool> LocalEnginePlaylist::step(Step step, int index)
{
    if (!m_engine)
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<LocalMediaEngine> engine = m_engine;
    bool stepped = false;
    m_stepping = true;
    try {
        if (step == Step::jump)
            co_await engine->jump(index);
        else if (step == Step::next)
            co_await engine->next();
        else
            co_await engine->previous();
        stepped = true;
    } catch (...) {
        logSetAside(lcPlayback, "stepping the engine's playlist");
    }
    // Must come before the next line, which writes to a member.
    if (!*alive)
        co_return false;
    // Cleared after a failed step too, and before play, so events during play no longer count as
    // the step's own.
    m_stepping = false;
    if (!stepped || !engine)
        co_return false;
    try {
        co_await engine->play();
    } catch (...) {
        logSetAside(lcPlayback, "playing after a step in the engine's playlist");
        co_return false;
    }
    co_return *alive && engine;
}
