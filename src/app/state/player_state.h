#pragma once
#include "models/now_playing.h"
#include "models/track.h"
#include "platform/observable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ApiClient;
class OfflineState;

// The cloud player: plays catalogue tracks from the backend's streams or the
// audio cache, with its queue, channels, session snapshot and sleep timer.
class PlayerState : public Observable {
    Q_OBJECT
public:
    using TrackStartedHook = std::function<QCoro::Task<>(Track track, qint64 positionMs)>;
    using AsyncHook = std::function<QCoro::Task<>()>;

    PlayerState(ApiClient *api, OfflineState *offline, QObject *parent = nullptr);
    ~PlayerState() override;

    ApiClient *api() const { return m_api; }
    OfflineState *offline() const { return m_offline; }

    // Hooks set by start-up.
    TrackStartedHook onTrackStarted; // after every successful load
    AsyncHook beforeCloudPlay;       // awaited before anything starts playing

    const std::optional<NowPlaying> &nowPlaying() const { return m_nowPlaying; }
    const std::optional<QString> &error() const { return m_error; }
    bool playing() const { return m_wantPlaying; }
    // Eco streaming; written by the eco state.
    bool ecoMode = false;

    // Transport.
    QCoro::Task<> toggle();
    QCoro::Task<> pauseOnly();
    QCoro::Task<> skip();
    QCoro::Task<> previous();
    // Restores the saved volume, crossfade, shuffle, repeat and rate.
    QCoro::Task<> bootstrapVolume();

protected:
    ApiClient *m_api;
    OfflineState *m_offline;
    std::optional<NowPlaying> m_nowPlaying;
    std::optional<QString> m_error;
    bool m_wantPlaying = false;
};
