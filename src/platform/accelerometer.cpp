/*
 * Keeps one replaceable factory for the whole process; open() asks it first and otherwise searches
 * for an IIO device.
 */
#include "accelerometer.h"

#include "iio_accelerometer.h"

namespace {
Accelerometer::Factory &factory()
{
    static Accelerometer::Factory f;
    return f;
}
} // namespace

std::unique_ptr<Accelerometer> Accelerometer::open()
{
    if (factory())
        return factory()();
    return IioAccelerometer::find();
}

void Accelerometer::setFactory(Factory f) { factory() = std::move(f); }
