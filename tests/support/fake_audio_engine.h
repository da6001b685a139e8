#pragma once
#include "domain/playback/audio_engine.h"
#include "platform/completer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A scripted engine for tests of the cloud player. Each call is logged; each
// operation's result can be scripted per call (succeed, fail, never
// complete); state, playing flag, position and duration are set by the test.
class FakeAudioEngine : public AudioEngine {
    Q_OBJECT
public:
    enum class Outcome { succeed, fail, hang };

    struct Call {
        QString op;     // setSource, play, pause, stop, seek, volume, speed
        QString target; // setSource: the URL or path
        double value = 0; // volume, speed; seek: the position in ms
    };

    explicit FakeAudioEngine(QObject *parent = nullptr) : AudioEngine(parent) {}

    QString backendName() const override { return QStringLiteral("fake"); }

    QCoro::Task<> setSource(AudioSource source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(qint64 positionMs) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setSpeed(double speed) override;

    ProcessingState processingState() const override { return m_state; }
    bool playing() const override { return m_playing; }
    qint64 positionMs() const override;
    std::optional<qint64> durationMs() const override { return m_duration; }

    // --- scripting ---
    // The next calls of `op` take these outcomes in turn; then they succeed.
    void script(const QString &op, QList<Outcome> outcomes) { m_scripts[op] = std::move(outcomes); }
    // Decides the outcome of every setSource (after any scripted sequence).
    std::function<Outcome(const AudioSource &)> sourceRule;
    QString failureMessage = QStringLiteral("scripted failure");
    // play() turns the playing flag on and, with a loaded source, makes the
    // state ready. Off: play() is logged and changes nothing.
    bool playStarts = true;
    // pause() and stop() leave the playing flag on (an engine that will not
    // be silenced).
    bool keepsPlayingAfterPause = false;
    bool keepsPlayingAfterStop = false;
    // Each position read takes the next of these; then the set position.
    void scriptPositions(QList<qint64> positions) { m_positions = std::move(positions); }

    void setState(ProcessingState state);
    void setPlayingFlag(bool playing);
    void setPosition(qint64 ms);
    void setDuration(std::optional<qint64> ms);
    // The track ended by itself.
    void finish() { setState(ProcessingState::completed); }

    // Calls that were told never to complete; complete them now.
    int hangingCalls() const { return int(m_hangs.size()); }
    void releaseHangs(bool succeed = true);

    // --- log ---
    QList<Call> calls;
    QList<AudioSource> sources; // every source asked for, in order
    QStringList ops() const;
    QList<double> volumes() const;
    QStringList targets() const;
    void clearLog()
    {
        calls.clear();
        sources.clear();
    }
    double volume() const { return m_volume; }
    double speed() const { return m_speed; }

private:
    Outcome next(const QString &op);
    QCoro::Task<> finishCall(Outcome outcome);

    ProcessingState m_state = ProcessingState::idle;
    bool m_playing = false;
    qint64 m_position = 0;
    mutable QList<qint64> m_positions;
    std::optional<qint64> m_duration;
    double m_volume = 1.0;
    double m_speed = 1.0;
    QHash<QString, QList<Outcome>> m_scripts;
    QList<Completer<bool>> m_hangs;
};
