#pragma once
#include "domain/playback/audio_session.h"
#include "platform/errors.h"

// An audio session the test drives: its device list, the output in use, and
// failures of configuring or listing.
class FakeAudioSession : public AudioSession {
public:
    QList<AudioDevice> current;
    QString inUse;
    bool failConfigure = false;
    bool failDevices = false;
    int configures = 0;
    int queries = 0;

    QCoro::Task<> configureForMusic() override
    {
        ++configures;
        if (failConfigure)
            throw StateError(QStringLiteral("no sound server"));
        co_return;
    }
    QCoro::Task<QList<AudioDevice>> devices() override
    {
        ++queries;
        if (failDevices)
            throw PlainError(QStringLiteral("query failed"));
        co_return current;
    }

    // The devices present at the start, and the output in use.
    void start(QList<AudioDevice> devices, QString output)
    {
        current = std::move(devices);
        inUse = std::move(output);
        reportDevices(current, {});
    }
    // The sound server now lists `devices`; sound goes to `output`.
    void change(QList<AudioDevice> devices, QString output)
    {
        const QString before = inUse;
        current = std::move(devices);
        inUse = std::move(output);
        reportDevices(current, before);
    }
    void interrupt(bool begin) { Q_EMIT interrupted(AudioInterruption{begin, AudioInterruption::Type::pause}); }
};

inline AudioDevice speakerDevice() { return {"pulse/alsa_output.analog", "Built-in Audio", false, true, "wired"}; }
inline AudioDevice headsetDevice() { return {"pulse/bluez_output.AA_BB.1", "WH-1000", false, true, "bluetooth"}; }
inline AudioDevice carDevice() { return {"pulse/bluez_output.CC_DD.1", "Golf", false, true, "bluetooth"}; }
inline AudioDevice micDevice() { return {"pulse/alsa_input.analog", "Microphone", true, false, "wired"}; }
