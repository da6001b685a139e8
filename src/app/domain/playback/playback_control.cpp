/*
 * Drives the engine through coroutines that load, start, silence and fade. The object may be
 * destroyed during a wait, so coroutines that go on using it hold a QPointer and test it before
 * touching members again. m_wantPlaying carries the intent between them: a pause turns it off,
 * which ends the retries of ensurePlaying, and a start turns it on, which ends the checks of
 * confirmStilled. Volume changes go through applyVolume, so m_appliedVolume holds the level last
 * asked for.
 */
#include "domain/playback/playback_control.h"

#include "domain/playback/volume_fades.h"

#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
// Waits on the scheduler; false when the control went away meanwhile.
QCoro::Task<bool> waitAlive(QPointer<PlaybackControl> self, qint64 ms)
{
    co_await Scheduler::instance().delay(ms);
    co_return !self.isNull();
}

// A finished track counts as stopped, so ensurePlaying does not take playing() alone as proof of a
// start.
bool stopped(AudioEngine::ProcessingState state)
{
    return state == AudioEngine::ProcessingState::idle || state == AudioEngine::ProcessingState::completed;
}

// The upper bound is 2147483648 ms, a little under 25 days.
qint64 clampPosition(qint64 ms) { return std::clamp<qint64>(ms, 0, qint64(1) << 31); }
} // namespace

PlaybackControl::PlaybackControl(AudioEngine *engine, QObject *parent) : QObject(parent), m_engine(engine) {}

void PlaybackControl::notify()
{
    if (changed)
        changed();
}

// Without a userVolume callback the target is the level last applied, so a fade must read it
// before lowering the volume.
double PlaybackControl::restoreTarget() const { return userVolume ? userVolume() : m_appliedVolume; }

// While this is true, ensurePlaying does not raise the volume, as that would undo a fade in
// progress.
bool PlaybackControl::volumeHeld() const { return m_sleep.fading() || (holdsVolume && holdsVolume()); }

QCoro::Task<> PlaybackControl::setSource(AudioSource source)
{
    QPointer<PlaybackControl> self(this);
    try {
        co_await Scheduler::instance().timeout(m_engine->stop(), kPreloadStopMs);
    } catch (...) {
        // A slow or failing stop does not hold the load up.
        logSetAside(lcPlayback(), "stopping the engine before a load");
    }
    // This throws instead of returning, so a caller cannot mistake an abandoned load for a loaded
    // source.
    if (!self)
        throw StateError(QStringLiteral("The player went away during the load"));
    try {
        co_await Scheduler::instance().timeout(m_engine->setSource(std::move(source)), kLoadTimeoutMs,
                                               QStringLiteral("Audio load timed out after 28s"));
    } catch (const TimeoutError &) {
        // The timeout ends only the wait, so the engine is told to stop as well. A catch block
        // cannot contain co_await, hence the detached call.
        if (self)
            fireAndForget(m_engine->stop());
        throw;
    }
}

// Returning the exception as a value lets loadFirstWorking await the next source, which it could
// not do inside a catch block.
QCoro::Task<PlaybackControl::Attempt> PlaybackControl::trySource(AudioSource source)
{
    Attempt attempt;
    try {
        co_await setSource(std::move(source));
    } catch (...) {
        attempt.error = std::current_exception();
    }
    co_return attempt;
}

QCoro::Task<bool> PlaybackControl::loadFirstWorking(TrackSources sources, LoadPlan plan)
{
    QPointer<PlaybackControl> self(this);
    auto current = [&]() { return self && (!plan.current || plan.current()); };
    auto call = [](const std::function<void()> &fn) {
        if (fn)
            fn();
    };
    // Without a cached path the stream comes first even when fileFirst is set.
    if (!plan.fileFirst || !plan.cachedPath) {
        call(plan.miss);
        Attempt attempt = co_await trySource(sources.stream());
        if (!self)
            co_return false;
        // An Attempt is true when it holds an error, so this branch runs on failure.
        if (attempt) {
            if (!current())
                co_return false;
            attempt = co_await trySource(sources.raw());
            if (!self)
                co_return false;
        }
        if (!attempt) {
            call(plan.warm);
            co_return true;
        }
        if (!current())
            co_return false;
        // The attempt now holds the raw URL's error, which has replaced the stream's, so the
        // caller sees the latest failure.
        if (!plan.cachedPath || !plan.fileAsLastResort)
            std::rethrow_exception(attempt.error);
        // This is the last source, so its failure goes straight to the caller.
        co_await setSource(sources.file(*plan.cachedPath));
        co_return bool(self);
    }
    const Attempt attempt = co_await trySource(sources.file(*plan.cachedPath));
    if (!self)
        co_return false;
    if (!attempt) {
        call(plan.hit);
        co_return true;
    }
    if (!current())
        co_return false;
    if (plan.evict)
        co_await plan.evict();
    // Eviction is awaited, and the user may have picked another track in that time, so the load's
    // validity is tested again before the stream is asked for.
    if (!current())
        co_return false;
    call(plan.miss);
    // The raw URL is not tried on this path; a failing stream ends the load with its own error.
    co_await setSource(sources.stream());
    if (!self)
        co_return false;
    call(plan.warm);
    co_return true;
}

QCoro::Task<> PlaybackControl::ensurePlaying(bool restoreVolume)
{
    QPointer<PlaybackControl> self(this);
    m_wantPlaying = true;
    // Only a level below 0.08 is raised before the first press. The retries below restore the
    // volume whatever its level.
    if (restoreVolume && !volumeHeld() && m_appliedVolume < 0.08) {
        co_await applyVolume(restoreTarget());
        if (!self)
            co_return;
    }
    // The waits are 160, 320, 480, 640 and 800 ms, so an engine that never starts is given 2.4
    // seconds in all, besides the time its calls take.
    for (int i = 0; i < 5; ++i) {
        try {
            co_await m_engine->play();
        } catch (...) {
            logSetAside(lcPlayback(), "asking the engine to play");
        }
        if (!self)
            co_return;
        if (m_engine->playing() && !stopped(m_engine->processingState()))
            co_return;
        if (!co_await waitAlive(self, qint64(i + 1) * 160))
            co_return;
        // The user paused meanwhile: stop pressing play.
        if (!m_wantPlaying)
            co_return;
        if (restoreVolume && !volumeHeld()) {
            co_await applyVolume(restoreTarget());
            if (!self)
                co_return;
        }
    }
    if (!stopped(m_engine->processingState()))
        co_return; // loading or buffering: it will start
    // The intent is withdrawn before the failure is reported, so wantPlaying() does not go on
    // claiming a start.
    m_wantPlaying = false;
    throw StateError(QStringLiteral("Playback did not start"));
}

QCoro::Task<> PlaybackControl::userPause()
{
    QPointer<PlaybackControl> self(this);
    m_wantPlaying = false;
    notify();
    if (m_engine->processingState() == AudioEngine::ProcessingState::idle)
        co_return;
    // The position is read before the pause, so a forced stop resumes where the user pressed pause
    // and not where the engine ran on to.
    const qint64 p = clampPosition(m_engine->positionMs());
    try {
        co_await m_engine->pause();
    } catch (...) {
        logSetAside(lcPlayback(), "pausing the engine");
    }
    if (!self)
        co_return;
    const qint64 a = m_engine->positionMs();
    if (!co_await waitAlive(self, 250))
        co_return;
    const qint64 b = m_engine->positionMs();
    // Progress of up to 90 ms within the 250 ms wait is tolerated. From 10000, a reading of 10060
    // passes as paused, while 10250 means the engine is still running.
    if (b > a + 90 || m_engine->playing())
        co_await forceSilence(p);
    if (!self)
        co_return;
    // The checks run detached, so the caller's pause does not wait for them.
    fireAndForget(confirmStilled(0));
}

QCoro::Task<> PlaybackControl::forceSilence(qint64 positionMs)
{
    QPointer<PlaybackControl> self(this);
    try {
        co_await m_engine->stop();
    } catch (...) {
        logSetAside(lcPlayback(), "stopping an engine that would not pause");
    }
    if (!self)
        co_return;
    // A stop that threw or had no effect gets one more try. The position is noted afterwards
    // whatever the outcome.
    if (m_engine->playing()) {
        try {
            co_await m_engine->stop();
        } catch (...) {
            logSetAside(lcPlayback(), "stopping the engine again");
        }
        if (!self)
            co_return;
    }
    m_stilledAtMs = positionMs;
    notify();
}

// Waits 480 ms at depth 0, then 960, 1440 and 1920. A further check follows only when this one
// found the engine playing; a silent engine ends the chain.
QCoro::Task<> PlaybackControl::confirmStilled(int depth)
{
    QPointer<PlaybackControl> self(this);
    if (m_disposed || m_wantPlaying || depth >= 4)
        co_return;
    if (!co_await waitAlive(self, qint64(480) * (depth + 1)))
        co_return;
    // The wait leaves time for a new start, which must not be silenced by an old pause.
    if (m_disposed || m_wantPlaying)
        co_return;
    if (m_engine->processingState() != AudioEngine::ProcessingState::idle && m_engine->playing()) {
        co_await forceSilence(clampPosition(m_engine->positionMs()));
        if (!self)
            co_return;
        notify();
        fireAndForget(confirmStilled(depth + 1));
    }
}

QCoro::Task<> PlaybackControl::applyVolume(double volume)
{
    // Clamping alone would let NaN through, as its comparisons are all false. Infinity fails the
    // same test and so becomes 0, not 1. The level is recorded before the engine call and stays
    // recorded if that call fails.
    m_appliedVolume = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0);
    co_await m_engine->setVolume(m_appliedVolume);
}

QCoro::Task<> PlaybackControl::applyRate(double rate)
{
    try {
        co_await m_engine->setSpeed(rate);
    } catch (...) {
        logSetAside(lcPlayback(), "setting the playback rate");
    }
}

void PlaybackControl::dispose()
{
    m_disposed = true;
    m_sleep.cancel();
    m_wakeTimer.cancel();
}

QCoro::Task<> PlaybackControl::fadeOut(qint64 stepMs)
{
    QPointer<PlaybackControl> self(this);
    // Each applyVolume overwrites m_appliedVolume, so the starting level is fixed here; otherwise
    // every step would scale an already lowered level.
    const double from = m_appliedVolume;
    for (int i = 1; i <= VolumeFades::kSteps; ++i) {
        co_await applyVolume(VolumeFades::outLevel(i, from));
        if (!self || !co_await waitAlive(self, stepMs))
            co_return;
    }
}

QCoro::Task<> PlaybackControl::fadeIn(qint64 stepMs)
{
    QPointer<PlaybackControl> self(this);
    // This must precede the silence below: without a userVolume callback the target would then
    // read as 0.
    const double target = restoreTarget();
    co_await applyVolume(0);
    for (int i = 1; i <= VolumeFades::kSteps; ++i) {
        if (!self)
            co_return;
        co_await applyVolume(VolumeFades::inLevel(i, target));
        if (!self || !co_await waitAlive(self, stepMs))
            co_return;
    }
    co_await applyVolume(target);
}

QCoro::Task<> PlaybackControl::sleepPause()
{
    QPointer<PlaybackControl> self(this);
    m_wantPlaying = false;
    m_stilledAtMs.reset();
    // The flag carries the failure out of the catch block, where the volume could not be awaited.
    bool paused = true;
    try {
        co_await m_engine->pause();
    } catch (...) {
        logSetAside(lcPlayback(), "pausing at the end of the sleep timer");
        paused = false;
    }
    if (!self)
        co_return;
    if (!paused) {
        // The player must not be left near silent: back to the user's volume.
        try {
            co_await applyVolume(restoreTarget());
        } catch (...) {
            logSetAside(lcPlayback(), "restoring the volume after the sleep timer");
        }
        if (self)
            notify();
        co_return;
    }
    try {
        // The engine is silenced after its pause and gets its volume back 400 ms later, so the
        // next start is audible.
        co_await applyVolume(0);
    } catch (...) {
        logSetAside(lcPlayback(), "silencing at the end of the sleep timer");
    }
    if (!self || !co_await waitAlive(self, 400))
        co_return;
    try {
        co_await applyVolume(restoreTarget());
    } catch (...) {
        logSetAside(lcPlayback(), "restoring the volume after the sleep timer");
    }
    if (self)
        notify();
}

QCoro::Task<> PlaybackControl::startWakeFade()
{
    m_wakeTimer.cancel();
    m_wakeFading = true;
    QPointer<PlaybackControl> self(this);
    co_await applyVolume(0);
    if (!self)
        co_return;
    // The clock starts once silence has been applied, so a slow engine call does not eat into the
    // rise.
    m_wakeStartMs = Scheduler::instance().nowMs();
    m_wakeTimer = Scheduler::instance().periodic(VolumeFades::kWakeTickMs, [self]() {
        if (self)
            fireAndForget(self->wakeTick());
    });
    notify();
}

QCoro::Task<> PlaybackControl::wakeTick()
{
    if (!m_wakeFading)
        co_return;
    // The level follows elapsed time and not a count of ticks, so late or dropped ticks do not
    // lengthen the fade.
    const qint64 elapsed = Scheduler::instance().nowMs() - m_wakeStartMs;
    QPointer<PlaybackControl> self(this);
    co_await applyVolume(VolumeFades::wakeLevel(elapsed, restoreTarget()));
    if (!self)
        co_return;
    if (VolumeFades::wakeDone(elapsed)) {
        m_wakeTimer.cancel();
        m_wakeFading = false;
    }
    notify();
}

QCoro::Task<> PlaybackControl::restartTrack()
{
    QPointer<PlaybackControl> self(this);
    try {
        co_await m_engine->seek(0);
    } catch (...) {
        logSetAside(lcPlayback(), "restarting the track");
    }
    if (!self)
        co_return;
    // A failed seek does not prevent the start; the track then plays on from where it stands.
    m_wantPlaying = true;
    try {
        co_await m_engine->play();
    } catch (...) {
        logSetAside(lcPlayback(), "playing the restarted track");
    }
    if (self)
        notify();
}

QCoro::Task<> PlaybackControl::pauseAtEnd()
{
    QPointer<PlaybackControl> self(this);
    m_wantPlaying = false;
    try {
        co_await m_engine->pause();
    } catch (...) {
        logSetAside(lcPlayback(), "pausing at the end");
    }
    if (self)
        notify();
}

QCoro::Task<> PlaybackControl::settle(qint64 positionMs, bool playing)
{
    QPointer<PlaybackControl> self(this);
    try {
        co_await m_engine->seek(positionMs);
    } catch (...) {
        logSetAside(lcPlayback(), "seeking to the session's position");
    }
    if (!self)
        co_return;
    m_wantPlaying = playing;
    try {
        if (playing)
            co_await m_engine->play();
        else
            co_await m_engine->pause();
    } catch (...) {
        logSetAside(lcPlayback(), "playing or pausing as the session says");
    }
    if (self)
        notify();
}

void PlaybackControl::startSleep(qint64 durationMs)
{
    // Cancelling first also restores the volume, which a fade of the earlier timer may have
    // lowered.
    if (m_sleep.running())
        cancelSleep();
    QPointer<PlaybackControl> self(this);
    m_sleep.start(durationMs, [self]() {
        if (self)
            fireAndForget(self->sleepTick());
    });
    notify();
}

void PlaybackControl::cancelSleep()
{
    m_sleep.cancel();
    fireAndForget(applyVolume(restoreTarget()));
    notify();
}

QCoro::Task<> PlaybackControl::sleepTick()
{
    // A tick that arrives when no end time is set does nothing.
    if (!m_sleep.endsAt())
        co_return;
    const qint64 remaining = m_sleep.remaining().value_or(0);
    if (remaining <= 0) {
        // The timer is cancelled before the pause is awaited, so no further tick starts a second
        // sleepPause.
        m_sleep.cancel();
        co_await sleepPause();
        co_return;
    }
    QPointer<PlaybackControl> self(this);
    if (const std::optional<double> share = m_sleep.fadeShare(remaining)) {
        // The flag is set before the volume drops, so a concurrent ensurePlaying sees the volume
        // as held. With a target of 0.8 and a share of 0.5 the level becomes 0.4.
        m_sleep.setFading(true);
        co_await applyVolume(restoreTarget() * *share);
        if (!self)
            co_return;
    }
    notify();
}
