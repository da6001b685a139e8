#pragma once
#include "domain/playback/local_media_engine.h"

#include <QString>
#include <qcoro/qcorotask.h>

// Calls on the local media engine whose failures are set aside by design
// (settings, pause and stop): a failure is logged and the call completes.
// Nothing of the engine is touched after its own step has answered.
class LocalEngineCalls {
public:
    static QCoro::Task<> setProperty(LocalMediaEngine *engine, QString name, QString value);
    static QCoro::Task<> setRate(LocalMediaEngine *engine, double rate);
    static QCoro::Task<> setVolume(LocalMediaEngine *engine, double percent);
    static QCoro::Task<> pause(LocalMediaEngine *engine);
    static QCoro::Task<> stop(LocalMediaEngine *engine);
    static QCoro::Task<> subtitlesOff(LocalMediaEngine *engine);
    // Pauses, then stops, giving each step at most `stepMs`; the stop is
    // skipped when the engine is gone by then.
    static QCoro::Task<> release(LocalMediaEngine *engine, qint64 stepMs);
};
