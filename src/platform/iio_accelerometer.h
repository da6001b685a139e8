#pragma once
#include "accelerometer.h"
#include "scheduler.h"

#include <QString>

#include <optional>

// An accelerometer of the Linux industrial I/O subsystem, read from sysfs:
// <device>/in_accel_{x,y,z}_raw, scaled by in_accel_scale (or the axis's own
// in_accel_<axis>_scale) after adding in_accel_offset when there is one. It
// polls the files on the scheduler's clock at the requested period.
class IioAccelerometer : public Accelerometer {
    Q_OBJECT
public:
    static constexpr const char *kDefaultRoot = "/sys/bus/iio/devices";

    explicit IioAccelerometer(QString deviceDir, QObject *parent = nullptr);
    ~IioAccelerometer() override;

    // The first device under `root` (iio:device*) that has the three raw
    // accelerations; null when there is none.
    static std::unique_ptr<IioAccelerometer> find(const QString &root = QString::fromLatin1(kDefaultRoot));

    void start(qint64 periodUs) override;
    void stop() override;
    bool isPolling() const { return m_timer.isActive(); }
    QString deviceDir() const { return m_dir; }

    // One reading now; none when a file cannot be read or parsed.
    std::optional<AccelerometerReading> read() const;

private:
    void poll();

    QString m_dir;
    Timer m_timer;
};
