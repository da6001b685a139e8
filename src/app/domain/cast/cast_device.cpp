/*
 * Uses a stable sort, so devices equal in kind and lower-cased name keep the order they were found
 * in.
 */
#include "domain/cast/cast_device.h"

#include <algorithm>

void sortCastDevices(QList<CastDevice> &devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const CastDevice &a, const CastDevice &b) {
        if (a.kind != b.kind)
            return a.kind > b.kind; // "dlna" before "chromecast"
        return a.name.toLower() < b.name.toLower();
    });
}
