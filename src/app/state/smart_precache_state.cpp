/*
 * Two timers lead to runPass(), which lets one _pass() run at a time and drops triggers that come
 * meanwhile. A pass copies the player's state, pins the nearest tracks, then caches the queue, the
 * predictions and, when due, the favourites, each batch finishing before the next starts. An error
 * from an awaited batch ends the pass and is logged in runPass(). The player and caches may change
 * or go away during a wait, so the pointers are checked again after each one.
 */
#include "state/smart_precache_state.h"

#include "domain/api/api_client.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/offline_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"

#include <QPointer>
#include <QSet>

#include <exception>
#include <vector>

namespace {
const QString kStreamSource = QStringLiteral("stream");
const QString kQueueSource = QStringLiteral("queue");
const QString kPredictedSource = QStringLiteral("predicted");

// Caches the tracks all at once (the cache's download slots pace them) and
// completes when every one has finished; the first failure is passed on then.
QCoro::Task<> cacheAll(QPointer<OfflineState> offline, QList<Track> tracks, QString source)
{
    // A QCoro task starts running when it is called, so filling the list first lets the downloads
    // overlap; awaiting each in the loop above would run them one by one.
    std::vector<QCoro::Task<>> running;
    running.reserve(tracks.size());
    for (const Track &track : tracks) {
        // No further tracks are started once the cache has gone, but those already started are
        // still awaited below.
        if (!offline)
            break;
        running.push_back(offline->cacheTrack(track, true, true, source));
    }
    std::exception_ptr firstError;
    for (QCoro::Task<> &job : running) {
        try {
            co_await std::move(job);
        } catch (...) {
            // Passed on once the others have finished.
            logSetAside(lcCache, "Precaching a track");
            // First in list order, not in time: if track 2 fails before track 1 does, track 1's
            // error is the one kept.
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}
} // namespace

SmartPrecacheState::SmartPrecacheState(PlayerState *player, OfflineState *offline, ApiClient *api, PlayHistoryState *history, QObject *parent)
    : Observable(parent), m_player(player), m_offline(offline), m_api(api), m_history(history)
{
}

SmartPrecacheState::~SmartPrecacheState() = default;

QCoro::Task<> SmartPrecacheState::bootstrap()
{
    // A repeated bootstrap leaves a running timer and its rhythm alone.
    if (!m_passTimer.isActive())
        m_passTimer = Scheduler::instance().periodic(kPassIntervalMs, [this]() { _trigger(); });
    if (!m_changeCheck.isActive())
        m_changeCheck = Scheduler::instance().periodic(kChangeCheckMs, [this]() { _checkTrack(); });
    notifyListeners();
    co_return;
}

void SmartPrecacheState::dispose()
{
    m_passTimer.cancel();
    m_changeCheck.cancel();
}

void SmartPrecacheState::_trigger() { fireAndForget(runPass()); }

void SmartPrecacheState::_checkTrack()
{
    const auto &now = m_player ? m_player->nowPlaying() : std::nullopt;
    // Matches the initial m_lastSeenTrackId, so silence at the start triggers nothing, while a
    // change from a track to silence does.
    const qint64 id = now ? now->track.id : -1;
    if (id == m_lastSeenTrackId)
        return;
    // Remembered also while a pass runs: that pass drops the trigger and the
    // next 45 s pass covers the new track.
    m_lastSeenTrackId = id;
    _trigger();
}

QList<Track> SmartPrecacheState::_predict(int currentId) const
{
    if (m_predictor)
        return m_predictor(currentId);
    return m_history ? m_history->predictUpcoming(currentId) : QList<Track>();
}

QCoro::Task<> SmartPrecacheState::runPass()
{
    if (m_running)
        co_return;
    // Set before the first wait and held through all the downloads, so the timers cannot start a
    // second pass in between.
    m_running = true;
    QPointer<SmartPrecacheState> self(this);
    try {
        co_await _pass();
    } catch (...) {
        // A pass is background work: the next trigger tries again.
        logSetAside(lcCache, "A precache pass");
    }
    if (self)
        m_running = false;
}

QCoro::Task<> SmartPrecacheState::_pass()
{
    QPointer<SmartPrecacheState> self(this);
    const QPointer<OfflineState> offline(m_offline);
    if (!m_player || !offline)
        co_return;

    // Copies taken before any wait: the whole pass works from this moment, even if the player
    // moves on.
    const std::optional<NowPlaying> now = m_player->nowPlaying();
    const qint64 current = now ? now->track.id : 0;
    const QList<Track> queue = m_player->queue();
    const int index = m_player->currentIndex();

    QList<qint64> ids;
    if (current != 0)
        ids.append(current);

    // The entries after the current one, then those before it from the start.
    QList<Track> upcoming;
    const int n = int(queue.size());
    // With five entries and index 3 this takes entry 4, and the next loop adds 0, 1 and 2. With
    // index -1 this starts at 0 and the next loop adds nothing.
    for (int k = qMax(index + 1, 0); k < n && upcoming.size() < kMaxUpcoming; ++k)
        upcoming.append(queue[k]);
    for (int k = 0; k < qMin(index, n) && upcoming.size() < kMaxUpcoming; ++k)
        upcoming.append(queue[k]);
    QSet<qint64> upcomingIds;
    for (const Track &t : upcoming) {
        ids.append(t.id);
        upcomingIds.insert(t.id);
    }

    // The current track comes first, so the pins are that track and the next three, or the first
    // four upcoming ones when nothing plays.
    offline->pinQueue(ids.mid(0, kPinned));
    // Not awaited, so the queue entries need not wait for this track.
    if (current != 0)
        fireAndForget(offline->cacheTrack(now->track, true, true, kStreamSource));

    if (!upcoming.isEmpty()) {
        notifyListeners();
        co_await cacheAll(offline, upcoming, kQueueSource);
        if (!self || !offline)
            co_return;
    }

    QList<Track> predicted;
    for (const Track &t : _predict(int(current))) {
        if (predicted.size() >= kMaxPredicted)
            break;
        // The limit counts kept tracks only: of 25 predictions with 5 already upcoming, all 20
        // others are cached.
        if (!upcomingIds.contains(t.id))
            predicted.append(t);
    }
    if (!predicted.isEmpty()) {
        notifyListeners();
        co_await cacheAll(offline, predicted, kPredictedSource);
        if (!self || !offline)
            co_return;
    }

    const qint64 nowMs = Scheduler::instance().nowMs();
    if (m_api && m_api->signedIn() && (!m_lastFavoritesMs || nowMs - *m_lastFavoritesMs > kFavoritesEveryMs)) {
        // Stamped before the call, so a failed batch also waits out the two hours. Signed-out
        // passes leave the stamp alone.
        m_lastFavoritesMs = nowMs;
        co_await offline->cacheAllFavorites(kFavoritesLimit, true);
        if (!self)
            co_return;
    }
    notifyListeners();
}
