#pragma once
#include "domain/playback/audio_engine.h"
#include "platform/completer.h"

#include <QMap>
#include <QString>

#include <optional>

class MpvHandle;

// The cloud player's engine on an embedded, audio-only libmpv. Stream request
// headers go through mpv's http-header-fields; a source is loaded paused and
// counts as loaded when mpv has opened it. A load error (HTTP error, unknown
// format) fails the load as soon as mpv reports it; a natural end of the
// file is reported as completed. Only http(s) URLs and local files are opened.
class MpvAudioEngine : public AudioEngine {
    Q_OBJECT
public:
    // `options` add to or override the engine's mpv options (tests pass
    // {"ao", "null"}). mpv itself starts with the first load (or the first
    // call that needs it); a load fails with StateError when libmpv cannot
    // start. Volume and speed set before then apply when it starts.
    explicit MpvAudioEngine(const QMap<QString, QString> &options = {}, QObject *parent = nullptr);
    ~MpvAudioEngine() override;

    QString backendName() const override { return QStringLiteral("libmpv"); }

    QCoro::Task<> setSource(AudioSource source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(qint64 positionMs) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setSpeed(double speed) override;

    ProcessingState processingState() const override { return m_state; }
    bool playing() const override { return m_playing; }
    qint64 positionMs() const override { return m_positionMs; }
    std::optional<qint64> durationMs() const override { return m_durationMs; }

    // The media tag of the current source.
    const JsonMap &currentTag() const { return m_tag; }
    // Whether mpv's core has started.
    bool started() const { return m_mpv != nullptr; }
    // For tests: the underlying handle, started if it was not yet.
    MpvHandle *handle() { return mpv(); }

private:
    void onStartFile(qint64 entry);
    void onFileLoaded();
    void onPlaybackRestart();
    void onEndFile(int reason, int error, qint64 entry);
    void onProperty(const QString &name, const QVariant &value);
    void setState(ProcessingState state);
    void setPosition(qint64 ms);
    void setDuration(std::optional<qint64> ms);
    void failPendingLoad(const QString &message);
    void setHeaders(const QList<QPair<QByteArray, QByteArray>> &headers);
    void setPaused(bool paused);
    // Runs a command on mpv's core without blocking and completes with its
    // result; never completes once the engine is gone. Only for settings
    // whose order against loads and pauses does not matter (volume, speed):
    // mpv runs blocking calls at once, ahead of queued ones.
    QCoro::Task<int> run(QStringList args);

    // The handle, started on first use.
    MpvHandle *mpv();

    QMap<QString, QString> m_options;
    MpvHandle *m_mpv = nullptr;
    std::optional<double> m_volume;
    std::optional<double> m_speed;
    ProcessingState m_state = ProcessingState::idle;
    bool m_playing = false;
    qint64 m_positionMs = 0;
    std::optional<qint64> m_durationMs;
    JsonMap m_tag;

    // The playlist entry being loaded, and whether mpv has started it.
    qint64 m_loadingEntry = -1;
    qint64 m_startedEntry = -1;
    // The entry that is loaded (playing, paused or at its end).
    qint64 m_currentEntry = -1;
    bool m_pausedForCache = false;
    // What was last given to mpv, so unchanged settings cost no call.
    std::optional<bool> m_mpvPaused;
    std::optional<QList<QPair<QByteArray, QByteArray>>> m_mpvHeaders;
    bool m_restarted = false;
    std::optional<Completer<>> m_pendingLoad;
};
