#pragma once
#include "models/local_media_item.h"
#include "platform/observable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The local audio and video player (libmpv).
class LocalPlayerState : public Observable {
    Q_OBJECT
public:
    using AsyncHook = std::function<QCoro::Task<>()>;

    explicit LocalPlayerState(QObject *parent = nullptr);
    ~LocalPlayerState() override;

    // Awaited before the local player starts or resumes playback (start-up sets
    // it to pause the cloud player).
    AsyncHook onBeforePlay;

    const std::optional<LocalMediaItem> &current() const { return m_current; }
    bool playing() const { return m_playing; }
    qint64 positionMs() const { return m_positionMs; }
    const QList<LocalMediaItem> &queue() const { return m_queue; }
    double volume() const { return m_volume; }
    QString repeatMode() const { return m_repeatMode; }

    // Pauses and stops the engine (each step given 400 ms) and drops the
    // current item, so the cloud player can play. Never fails.
    QCoro::Task<> releaseForCloud();
    QCoro::Task<> toggle();
    QCoro::Task<> skip();
    QCoro::Task<> previous();
    QCoro::Task<> pause();
    qint64 effectiveDurationMs() const;

protected:
    std::optional<LocalMediaItem> m_current;
    bool m_playing = false;
    qint64 m_positionMs = 0;
    QList<LocalMediaItem> m_queue;
    double m_volume = 0.85;
    QString m_repeatMode = QStringLiteral("off");
};
