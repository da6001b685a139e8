#pragma once
#include "domain/playback/audio_session.h"

#include <QVariant>

#include <memory>

class MpvHandle;
class QProcess;

// The audio session on the desktop: libmpv's "audio-device-list" (PipeWire
// or PulseAudio) observed on an idle handle of its own for the outputs and
// their changes. The output in use is the handle's chosen device, or with
// "auto" the sound server's default sink (asked of pactl, when present).
// Losing it counts as becoming noisy. There are no interruptions here, and
// configuring for music is a no-op that succeeds.
class MpvAudioSession : public AudioSession {
    Q_OBJECT
public:
    // Fails with StateError when libmpv cannot be created.
    explicit MpvAudioSession(QObject *parent = nullptr);
    ~MpvAudioSession() override;

    QCoro::Task<> configureForMusic() override;
    QCoro::Task<QList<AudioDevice>> devices() override;

    // mpv's device list as devices: outputs only, "auto" left out.
    static QList<AudioDevice> parse(const QVariant &list);

private:
    void onList(const QVariant &list);
    void askDefaultSink();
    QString inUse() const;

    std::unique_ptr<MpvHandle> m_mpv;
    QProcess *m_pactl = nullptr;
    QString m_defaultSink; // the sound server's name for it
};
