#pragma once
#include "domain/models/track.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PlayerState;
class OfflineState;
class ApiClient;
class PlayHistoryState;

// Fills the audio cache ahead of playback: the current track, the upcoming
// queue entries, the tracks the play history predicts and, every two hours
// while signed in, a batch of favourites. Runs a pass every 45 s and on each
// change of the current track (looked at every 2 s); passes never overlap.
// Everything goes through the offline state's silent calls, so nothing here
// shows in the offline status line.
class SmartPrecacheState : public Observable {
    Q_OBJECT
public:
    static constexpr qint64 kPassIntervalMs = 45'000;
    static constexpr qint64 kChangeCheckMs = 2'000;
    static constexpr qint64 kFavoritesEveryMs = 2 * 60 * 60 * 1000;
    static constexpr int kMaxUpcoming = 8;
    static constexpr int kMaxPredicted = 20;
    static constexpr int kFavoritesLimit = 20;
    static constexpr int kPinned = 4;

    // The tracks likely to follow a track id (0: nothing playing).
    using Predictor = std::function<QList<Track>(int currentId)>;

    SmartPrecacheState(PlayerState *player, OfflineState *offline, ApiClient *api, PlayHistoryState *history, QObject *parent = nullptr);
    ~SmartPrecacheState() override;

    PlayerState *player() const { return m_player; }
    OfflineState *offline() const { return m_offline; }
    ApiClient *api() const { return m_api; }
    PlayHistoryState *history() const { return m_history; }

    // Starts the 45 s pass and the 2 s check for a new current track.
    QCoro::Task<> bootstrap();
    // Cancels both triggers.
    void dispose();

    // Runs one pass unless one is running already (then does nothing).
    QCoro::Task<> runPass();
    bool running() const { return m_running; }
    // Whether the 45 s pass and the track-change check are scheduled.
    bool started() const { return m_passTimer.isActive() && m_changeCheck.isActive(); }
    // The current track id at the last check; -1 while nothing plays.
    qint64 lastSeenTrackId() const { return m_lastSeenTrackId; }

    // Where predictions come from; the play history unless replaced.
    void setPredictor(Predictor predictor) { m_predictor = std::move(predictor); }

protected:
    PlayerState *m_player;
    OfflineState *m_offline;
    ApiClient *m_api;
    PlayHistoryState *m_history;

private:
    QCoro::Task<> _pass();
    void _trigger();
    void _checkTrack();
    QList<Track> _predict(int currentId) const;

    Predictor m_predictor;
    Timer m_passTimer;
    Timer m_changeCheck;
    qint64 m_lastSeenTrackId = -1;
    bool m_running = false;
    std::optional<qint64> m_lastFavoritesMs;
};
