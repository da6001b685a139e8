/*
 * Finds an accelerometer in sysfs and polls it. find() picks a device directory, start() sets a
 * repeating timer, and each tick runs poll(), which emits a reading only when read() got all three
 * axes. The attribute files are opened again for every reading, so a changed scale or offset takes
 * effect at the next tick.
 */
#include "iio_accelerometer.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace {
// A sysfs attribute as a number; none when absent or not a number.
std::optional<double> number(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Attributes are one short line; anything longer is not one of them.
    constexpr qint64 kMaxLength = 64;
    // Asking for one byte past the limit makes an overlong file show up as 65 bytes, so it is
    // rejected rather than cut to a wrong number.
    const QByteArray text = file.read(kMaxLength + 1);
    if (text.size() > kMaxLength)
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool hasAxes(const QDir &dir)
{
    for (const char *axis : {"x", "y", "z"})
        if (!dir.exists(QStringLiteral("in_accel_%1_raw").arg(QLatin1String(axis))))
            return false;
    return true;
}
} // namespace

IioAccelerometer::IioAccelerometer(QString deviceDir, QObject *parent) : Accelerometer(parent), m_dir(std::move(deviceDir)) {}

// The timer's callback captures this, so it must not outlive the object.
IioAccelerometer::~IioAccelerometer() { m_timer.cancel(); }

std::unique_ptr<IioAccelerometer> IioAccelerometer::find(const QString &root)
{
    const QDir base(root);
    QStringList names = base.entryList({QStringLiteral("iio:device*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    // The order is textual: iio:device10 is tried before iio:device2.
    names.sort();
    for (const QString &name : names) {
        const QDir dir(base.filePath(name));
        if (hasAxes(dir))
            return std::make_unique<IioAccelerometer>(dir.absolutePath());
    }
    return nullptr;
}

void IioAccelerometer::start(qint64 periodUs)
{
    // Rounds to the nearest millisecond, but at least 1: 16667 gives 17, and 200 gives 1 instead
    // of 0.
    const qint64 ms = qMax<qint64>(1, (periodUs + 500) / 1000);
    m_timer = Scheduler::instance().periodic(ms, [this]() { poll(); });
}

void IioAccelerometer::stop() { m_timer.cancel(); }

std::optional<AccelerometerReading> IioAccelerometer::read() const
{
    const QDir dir(m_dir);
    const double sharedScale = number(dir.filePath(QStringLiteral("in_accel_scale"))).value_or(1.0);
    const double sharedOffset = number(dir.filePath(QStringLiteral("in_accel_offset"))).value_or(0.0);
    double values[3];
    int i = 0;
    for (const char *axis : {"x", "y", "z"}) {
        const QString prefix = QStringLiteral("in_accel_") + QLatin1String(axis);
        const std::optional<double> raw = number(dir.filePath(prefix + QStringLiteral("_raw")));
        if (!raw)
            return std::nullopt;
        const double scale = number(dir.filePath(prefix + QStringLiteral("_scale"))).value_or(sharedScale);
        const double offset = number(dir.filePath(prefix + QStringLiteral("_offset"))).value_or(sharedOffset);
        // The offset is in raw units, so it goes in before scaling: raw 100, offset 5 and scale
        // 0.01 give 1.05.
        values[i++] = (*raw + offset) * scale;
    }
    return AccelerometerReading{values[0], values[1], values[2]};
}

void IioAccelerometer::poll()
{
    if (const std::optional<AccelerometerReading> r = read())
        Q_EMIT reading(*r);
}
