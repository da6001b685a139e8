#pragma once
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One reading of an accelerometer: the acceleration along the machine's
// axes, in m/s² (gravity included; y points up the screen).
struct AccelerometerReading {
    double x = 0;
    double y = 0;
    double z = 0;
};

// A source of accelerometer readings. Nothing is read until start(); then a
// reading arrives about every period until stop() or the end of the object.
class Accelerometer : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<Accelerometer>()>;

    using QObject::QObject;
    ~Accelerometer() override = default;

    virtual void start(qint64 periodUs) = 0;
    virtual void stop() = 0;

    // The machine's accelerometer, or null when it has none.
    static std::unique_ptr<Accelerometer> open();
    // Replaces what open() hands out (tests); an empty factory restores the
    // machine's own.
    static void setFactory(Factory factory);

Q_SIGNALS:
    void reading(AccelerometerReading reading);
};
Q_DECLARE_METATYPE(AccelerometerReading)
