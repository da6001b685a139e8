#pragma once
#include "platform/scheduler.h"

#include <functional>
#include <optional>

// The sleep timer of the cloud player: when it ends, and the window before
// the end in which the volume fades out. It ticks once a second while it
// runs; the owner turns each tick into a volume or, at the end, a pause.
class SleepTimer {
public:
    static constexpr qint64 kTickMs = 1000;

    // Starts over with `durationMs` (negative counts as 0); `tick` runs every
    // second until cancel().
    void start(qint64 durationMs, std::function<void()> tick);
    // Stops the ticks and forgets the end, the duration and the fading flag.
    void cancel();

    bool running() const { return m_endsAt.has_value() || m_timer.isActive(); }
    std::optional<qint64> endsAt() const { return m_endsAt; }     // epoch ms
    std::optional<qint64> duration() const { return m_duration; } // ms
    qint64 windowMs() const { return m_windowMs; }
    // Time left, never below 0; none when not running.
    std::optional<qint64> remaining() const;
    // The fade window is active (the ticks set the volume).
    bool fading() const { return m_fading; }
    void setFading(bool on) { m_fading = on; }

    // The fade window for a timer of `durationMs`: 40 % of it in whole
    // seconds, within 60..300 s; 300 s for timers over 15 minutes.
    static qint64 windowFor(qint64 durationMs);
    // The share of the user's volume with `remainingMs` left: none outside
    // the window, else remaining / window.
    std::optional<double> fadeShare(qint64 remainingMs) const;

private:
    Timer m_timer;
    std::optional<qint64> m_endsAt;
    std::optional<qint64> m_duration;
    qint64 m_windowMs = 0;
    bool m_fading = false;
};
