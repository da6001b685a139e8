#pragma once
#include "domain/local/local_library_scan.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

// Holds the next library scan on its worker once its walk has ended (before
// its outcome is sorted, written and posted) until release(), or until
// `holdMs` have passed. The destructor releases it and waits for the worker.
class HeldScan {
public:
    explicit HeldScan(int holdMs)
    {
        LocalLibraryScan::setFinishHook([this, holdMs]() {
            if (!m_held.exchange(true))
                m_release.tryAcquire(1, holdMs);
        });
    }
    ~HeldScan()
    {
        LocalLibraryScan::setFinishHook({});
        release();
        LocalLibraryScan::pool().waitForDone();
    }
    HeldScan(const HeldScan &) = delete;
    HeldScan &operator=(const HeldScan &) = delete;

    bool held() const { return m_held.load(); }
    void release() { m_release.release(); }

private:
    std::atomic<bool> m_held{false};
    QSemaphore m_release;
};
