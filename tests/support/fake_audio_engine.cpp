/*
 * Plays the part of an audio engine without any sound. An operation logs its call, draws an
 * outcome from its script, applies its changes on success, and then ends through one shared
 * coroutine that returns, throws or waits. Waiting calls are parked in a list until the test
 * releases them. Playing flag, state and duration change through setters, so scripted operations
 * and direct test steps send the same signals.
 */
#include "fake_audio_engine.h"

#include "platform/errors.h"

// Uses up one scripted outcome per call. An operation with no script, or with a used-up one,
// succeeds: after {fail, hang} the third call and later ones succeed.
FakeAudioEngine::Outcome FakeAudioEngine::next(const QString &op)
{
    auto it = m_scripts.find(op);
    if (it == m_scripts.end() || it->isEmpty())
        return Outcome::succeed;
    return it->takeFirst();
}

QCoro::Task<> FakeAudioEngine::finishCall(Outcome outcome)
{
    if (outcome == Outcome::fail)
        throw PlainError(failureMessage);
    // The call stays suspended here until releaseHangs completes it; true lets it return normally,
    // false makes it throw like a scripted failure.
    if (outcome == Outcome::hang) {
        Completer<bool> release;
        m_hangs.append(release);
        const bool ok = co_await release.future();
        if (!ok)
            throw PlainError(failureMessage);
    }
}

QCoro::Task<> FakeAudioEngine::setSource(AudioSource source)
{
    calls.append(Call{QStringLiteral("setSource"), source.target, 0});
    sources.append(source);
    Outcome outcome = next(QStringLiteral("setSource"));
    // The rule is asked only when the script says succeed, so a scripted fail or hang wins over
    // it.
    if (outcome == Outcome::succeed && sourceRule)
        outcome = sourceRule(source);
    if (outcome == Outcome::succeed) {
        m_position = 0;
        if (source.playWhenReady && playStarts)
            setPlayingFlag(true);
        const JsonValue duration = source.tag.value(QStringLiteral("durationMs"));
        // Without an integer durationMs in the tag the duration becomes unknown, which clears that
        // of the previous source.
        setDuration(duration.isInteger() ? std::optional<qint64>(duration.toInteger()) : std::nullopt);
        setState(ProcessingState::ready);
        co_return;
    }
    if (outcome == Outcome::fail)
        setState(ProcessingState::idle);
    co_await finishCall(outcome);
    // Reached only after a hang released with success, since a failure leaves finishCall by
    // exception.
    setState(ProcessingState::ready);
    if (source.playWhenReady && playStarts)
        setPlayingFlag(true);
}

QCoro::Task<> FakeAudioEngine::play()
{
    calls.append(Call{QStringLiteral("play"), QString(), 0});
    const Outcome outcome = next(QStringLiteral("play"));
    // Changes are made only for an immediate success; a hanging play that is later released leaves
    // flag and state as they were.
    if (outcome == Outcome::succeed && playStarts) {
        setPlayingFlag(true);
        if (m_state == ProcessingState::loading || m_state == ProcessingState::buffering)
            setState(ProcessingState::ready);
    }
    co_await finishCall(outcome);
}

QCoro::Task<> FakeAudioEngine::pause()
{
    calls.append(Call{QStringLiteral("pause"), QString(), 0});
    const Outcome outcome = next(QStringLiteral("pause"));
    if (outcome == Outcome::succeed && !keepsPlayingAfterPause)
        setPlayingFlag(false);
    co_await finishCall(outcome);
}

QCoro::Task<> FakeAudioEngine::stop()
{
    calls.append(Call{QStringLiteral("stop"), QString(), 0});
    const Outcome outcome = next(QStringLiteral("stop"));
    if (outcome == Outcome::succeed && !keepsPlayingAfterStop) {
        setPlayingFlag(false);
        setState(ProcessingState::idle);
    }
    co_await finishCall(outcome);
}

QCoro::Task<> FakeAudioEngine::seek(qint64 positionMs)
{
    calls.append(Call{QStringLiteral("seek"), QString(), double(positionMs)});
    const Outcome outcome = next(QStringLiteral("seek"));
    if (outcome == Outcome::succeed) {
        setPosition(positionMs);
        if (m_state == ProcessingState::completed)
            setState(ProcessingState::ready);
    }
    co_await finishCall(outcome);
}

QCoro::Task<> FakeAudioEngine::setVolume(double volume)
{
    calls.append(Call{QStringLiteral("volume"), QString(), volume});
    const Outcome outcome = next(QStringLiteral("volume"));
    if (outcome == Outcome::succeed)
        m_volume = volume;
    co_await finishCall(outcome);
}

QCoro::Task<> FakeAudioEngine::setSpeed(double speed)
{
    calls.append(Call{QStringLiteral("speed"), QString(), speed});
    const Outcome outcome = next(QStringLiteral("speed"));
    if (outcome == Outcome::succeed)
        m_speed = speed;
    co_await finishCall(outcome);
}

qint64 FakeAudioEngine::positionMs() const
{
    // Scripted positions are consumed although the method is const, which is why the list is
    // mutable; m_position is left alone.
    if (!m_positions.isEmpty())
        return m_positions.takeFirst();
    return m_position;
}

void FakeAudioEngine::setState(ProcessingState state)
{
    // Setting the present state again sends no signal, whereas setPosition and setDuration emit on
    // each call.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT processingStateChanged(state);
}

void FakeAudioEngine::setPlayingFlag(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}

void FakeAudioEngine::setPosition(qint64 ms)
{
    m_position = ms;
    Q_EMIT positionChanged(ms);
}

void FakeAudioEngine::setDuration(std::optional<qint64> ms)
{
    m_duration = ms;
    Q_EMIT durationChanged(ms.value_or(-1));
}

void FakeAudioEngine::releaseHangs(bool succeed)
{
    // The list is emptied before anything completes, so a call that hangs while these resume is
    // kept for the next release.
    auto hangs = std::move(m_hangs);
    m_hangs.clear();
    for (auto &h : hangs)
        h.complete(succeed);
}

QStringList FakeAudioEngine::ops() const
{
    QStringList out;
    for (const Call &c : calls)
        out.append(c.op);
    return out;
}

QList<double> FakeAudioEngine::volumes() const
{
    QList<double> out;
    for (const Call &c : calls)
        if (c.op == QLatin1String("volume"))
            out.append(c.value);
    return out;
}

QStringList FakeAudioEngine::targets() const
{
    QStringList out;
    for (const Call &c : calls)
        if (c.op == QLatin1String("setSource"))
            out.append(c.target);
    return out;
}
