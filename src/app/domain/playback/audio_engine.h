#pragma once
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// What the cloud player hands to its engine: a web stream with its request
// headers, or a local file, each with the media tag that describes the track.
struct AudioSource {
    enum class Kind { url, file };
    Kind kind = Kind::url;
    QString target; // the URL, or the file's absolute path
    QList<QPair<QByteArray, QByteArray>> headers;
    JsonMap tag;
    // Start playing as soon as the source is loaded, as a play() right
    // after the load would; the playing flag is on from the start of the
    // load and goes off again when the load fails.
    bool playWhenReady = false;

    static AudioSource url(QString url, QList<QPair<QByteArray, QByteArray>> headers, JsonMap tag)
    {
        return AudioSource{Kind::url, std::move(url), std::move(headers), std::move(tag), false};
    }
    static AudioSource file(QString path, JsonMap tag) { return AudioSource{Kind::file, std::move(path), {}, std::move(tag), false}; }
};

// The streaming audio player the cloud player owns. Every operation is
// awaited; setting a source completes once the source is loaded and fails
// when it cannot be loaded. A play request completes once playback has been
// requested. State, position, duration and the playing flag are read
// synchronously and reported through the signals.
class AudioEngine : public QObject {
    Q_OBJECT
public:
    enum class ProcessingState { idle, loading, buffering, ready, completed };
    Q_ENUM(ProcessingState)

    using QObject::QObject;
    ~AudioEngine() override = default;

    // The name of the playback backend, as the User-Agent of streams names it.
    virtual QString backendName() const = 0;

    virtual QCoro::Task<> setSource(AudioSource source) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(qint64 positionMs) = 0;
    // Linear gain, 0..1.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> setSpeed(double speed) = 0;

    virtual ProcessingState processingState() const = 0;
    // Whether playback is requested: on after play(), off after pause() and
    // stop(); it stays on while loading, buffering and at a natural end.
    virtual bool playing() const = 0;
    virtual qint64 positionMs() const = 0;
    // The duration of the current source; none while unknown.
    virtual std::optional<qint64> durationMs() const = 0;
    // The platform's audio-session id; this platform has none.
    virtual std::optional<int> audioSessionId() const { return std::nullopt; }

Q_SIGNALS:
    void processingStateChanged(AudioEngine::ProcessingState state);
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs); // -1 when unknown
    void audioSessionIdChanged(int id);      // -1 when none
};
