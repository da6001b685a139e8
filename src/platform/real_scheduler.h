#pragma once
#include "scheduler.h"

// The scheduler of the running app: QTimer and the system clock.
class RealScheduler : public Scheduler {
public:
    qint64 nowMs() const override;
    Timer singleShot(qint64 ms, std::function<void()> callback) override;
    Timer periodic(qint64 ms, std::function<void()> callback) override;
};
