/*
 * Wraps single engine operations in coroutines that catch whatever the operation throws and log
 * it, so an awaiting caller carries on as if it had succeeded. Most make one call and use the
 * engine pointer only to start it. The release sequence makes two calls and must check between
 * them that the engine still exists.
 */
#include "domain/playback/local_engine_calls.h"

#include "platform/log.h"
#include "platform/scheduler.h"

#include <QPointer>

QCoro::Task<> LocalEngineCalls::setProperty(LocalMediaEngine *engine, QString name, QString value)
{
    try {
        // The await has to stay inside the try block: a failure of the task is rethrown here, and
        // returning the task instead would let it pass the handler. The name is a by-value
        // parameter, so it is still there for the log after a suspension.
        co_await engine->setEngineProperty(name, value);
    } catch (...) {
        logSetAside(lcPlayback, qPrintable(QStringLiteral("setting the engine property ") + name));
    }
}

QCoro::Task<> LocalEngineCalls::setRate(LocalMediaEngine *engine, double rate)
{
    try {
        co_await engine->setRate(rate);
    } catch (...) {
        logSetAside(lcPlayback, "setting the local playback rate");
    }
}

QCoro::Task<> LocalEngineCalls::setVolume(LocalMediaEngine *engine, double percent)
{
    try {
        co_await engine->setVolume(percent);
    } catch (...) {
        logSetAside(lcPlayback, "setting the local volume");
    }
}

QCoro::Task<> LocalEngineCalls::pause(LocalMediaEngine *engine)
{
    try {
        co_await engine->pause();
    } catch (...) {
        logSetAside(lcPlayback, "pausing the local player");
    }
}

QCoro::Task<> LocalEngineCalls::stop(LocalMediaEngine *engine)
{
    try {
        co_await engine->stop();
    } catch (...) {
        logSetAside(lcPlayback, "stopping the local player");
    }
}

QCoro::Task<> LocalEngineCalls::subtitlesOff(LocalMediaEngine *engine)
{
    try {
        co_await engine->selectTrack(LocalMediaTrack::noTrack(LocalMediaTrack::Kind::subtitle));
    } catch (...) {
        logSetAside(lcPlayback, "turning subtitles off");
    }
}

QCoro::Task<> LocalEngineCalls::release(LocalMediaEngine *engine, qint64 stepMs)
{
    // The engine can be destroyed while the pause is awaited; this pointer then turns null, where
    // the raw one would dangle.
    const QPointer<LocalMediaEngine> still(engine);
    try {
        co_await Scheduler::instance().timeout(engine->pause(), stepMs);
    } catch (...) {
        logSetAside(lcPlayback, "pausing the local player for the cloud player");
    }
    // A failed pause does not end the sequence: the stop is still tried as long as the engine
    // exists.
    if (!still)
        co_return;
    try {
        co_await Scheduler::instance().timeout(still->stop(), stepMs);
    } catch (...) {
        logSetAside(lcPlayback, "stopping the local player for the cloud player");
    }
}
