#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// One audio device as the sound server lists it.
struct AudioDevice {
    QString id;
    QString name;
    bool isInput = false;
    bool isOutput = true;
    QString type; // "bluetooth" for a wireless link, else "wired"

    bool operator==(const AudioDevice &other) const = default;
};

// Whether a device is a wireless (Bluetooth) output.
inline bool isWirelessOutput(const AudioDevice &device)
{
    return device.isOutput && device.type == QLatin1String("bluetooth");
}

struct AudioDevicesChange {
    QList<AudioDevice> added;
    QList<AudioDevice> removed;
};

struct AudioInterruption {
    bool begin = true;
    enum class Type { pause, duck, unknown } type = Type::pause;
};

// The process's audio session: its output devices and the events of the
// route. Implementations report a new device list through reportDevices(),
// which works out the change and whether the output in use went away.
class AudioSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Prepares the session for music playback.
    virtual QCoro::Task<> configureForMusic() = 0;
    // The devices now present; fails when the sound server cannot be asked.
    virtual QCoro::Task<QList<AudioDevice>> devices() = 0;

    const QList<AudioDevice> &lastDevices() const { return m_last; }

Q_SIGNALS:
    void devicesChanged(const AudioDevicesChange &change);
    // The output in use went away; sound would move to another output.
    void becomingNoisy();
    void interrupted(const AudioInterruption &event);

protected:
    // Takes the current list and the id of the output in use before the
    // change (empty when not known). Emits becomingNoisy() first when that
    // output is gone, then devicesChanged() when anything was added or removed.
    void reportDevices(const QList<AudioDevice> &now, const QString &inUseBefore);

private:
    QList<AudioDevice> m_last;
    bool m_known = false;
};
