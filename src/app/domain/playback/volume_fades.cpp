/*
 * Computes fade levels and waits without keeping state; the caller counts steps or elapsed time.
 */
#include "domain/playback/volume_fades.h"

#include <algorithm>
#include <cmath>

qint64 VolumeFades::stepMs(int crossfadeMs)
{
    // 4000 ms gives 4000 / 2 / 8 = 250; 10000 ms gives 625, cut to 400; 0 is raised to 20.
    const double step = std::round(double(crossfadeMs) / 2.0 / double(kSteps)); // halves away from zero
    return std::clamp<qint64>(qint64(step), 20, 400);
}

double VolumeFades::outLevel(int i, double from) { return (1.0 - double(i) / double(kSteps)) * from; }

double VolumeFades::inLevel(int i, double target) { return double(i) / double(kSteps) * target; }

double VolumeFades::wakeLevel(qint64 elapsedMs, double target)
{
    return target * std::clamp(double(elapsedMs) / double(kWakeFadeMs), 0.0, 1.0);
}
