#pragma once
#include <QtGlobal>

// The volume steps of the cloud player's fades. A crossfade is sequential (one
// engine): eight steps down from the applied volume, the next load, eight
// steps up to the user's volume. The wake fade-in rises over 30 s.
class VolumeFades {
public:
    static constexpr int kSteps = 8;
    static constexpr qint64 kWakeFadeMs = 30000;
    static constexpr qint64 kWakeTickMs = 200;

    // The wait between two steps of a crossfade of `crossfadeMs`: a quarter
    // of the half, rounded (halves away from zero), within 20..400 ms.
    static qint64 stepMs(int crossfadeMs);
    // The volume after step `i` (1..kSteps) of a fade out from `from`.
    static double outLevel(int i, double from);
    // The volume after step `i` (1..kSteps) of a fade in to `target`.
    static double inLevel(int i, double target);
    // The wake fade's volume `elapsedMs` after its start, rising to `target`.
    static double wakeLevel(qint64 elapsedMs, double target);
    // Whether the wake fade has reached its end `elapsedMs` after its start.
    static bool wakeDone(qint64 elapsedMs) { return elapsedMs >= kWakeFadeMs; }
};
