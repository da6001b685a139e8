#pragma once
#include "platform/scheduler.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// Asks again and again for a duration that some media (streams) report late:
// the first check 200 ms after start, then retries after 250, 500, ... 2,750
// ms; after the eleventh retry it gives up. Timers run on the Scheduler.
class DurationProbe {
public:
    // The duration now (0 or less: not known yet); none ends the probe.
    using Read = std::function<std::optional<qint64>()>;
    // Called once with the first positive duration.
    using Found = std::function<void(qint64 durationMs)>;

    static constexpr int kMaxRetries = 11;

    // Cancels a probe under way and starts a new one.
    void start(Read read, Found found);
    void cancel();
    bool active() const { return m_timer.isActive(); }
    int retries() const { return m_retries; }

private:
    void check();

    Read m_read;
    Found m_found;
    Timer m_timer;
    int m_retries = 0;
};
