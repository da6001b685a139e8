/*
 * Answers cache lookups from two in-memory maps, which cache() fills and evictTrack() empties, and
 * keeps its counters and call lists in public members for a test to read. While holdPlayablePath
 * is set, each lookup notes its track id, then parks on a Completer in `held` until releaseHeld()
 * resumes it.
 */
#pragma once
#include "platform/completer.h"
#include "state/offline_state.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The cache façade as the cloud player sees it, scripted by the test: cached
// paths and kinds per track, an optional hold on playablePath, and a log of
// hits, misses, pins, evictions and warmed tracks.
class FakeOfflineState : public OfflineState {
public:
    explicit FakeOfflineState(ApiClient *api) : OfflineState(api) {}

    void cache(qint64 id, const QString &path, CacheKind kind)
    {
        paths.insert(id, path);
        kinds.insert(id, kind);
    }

    QCoro::Task<std::optional<QString>> playablePath(Track track) override
    {
        asked.append(track.id);
        if (holdPlayablePath) {
            Completer<> release;
            held.append(release);
            co_await release.future();
        }
        // Read after the wait, so a path cached or evicted while the lookup was held decides the
        // answer.
        if (paths.contains(track.id))
            co_return paths.value(track.id);
        co_return std::nullopt;
    }
    std::optional<CacheKind> kindFor(qint64 id) const override
    {
        if (kinds.contains(id))
            return kinds.value(id);
        return std::nullopt;
    }
    void pinQueue(QList<qint64> ids) override { pins.append(ids); }
    void recordHit() override { ++hits; }
    void recordMiss() override { ++misses; }
    void persistCacheStats() override { ++statsPersisted; }
    QCoro::Task<> evictTrack(qint64 id) override
    {
        evicted.append(id);
        paths.remove(id);
        kinds.remove(id);
        co_return;
    }
    void warmCache(Track track) override { warmed.append(track); }

    void releaseHeld()
    {
        // Moving the list out first keeps the loop clear of `held`: a lookup that starts while
        // others resume waits for the next releaseHeld() instead of growing the list being walked.
        auto all = std::move(held);
        held.clear();
        for (auto &c : all)
            c.complete();
    }

    QHash<qint64, QString> paths;
    QHash<qint64, CacheKind> kinds;
    bool holdPlayablePath = false;
    QList<Completer<>> held;
    QList<qint64> asked;
    QList<QList<qint64>> pins;
    int hits = 0;
    int misses = 0;
    int statsPersisted = 0;
    QList<qint64> evicted;
    QList<Track> warmed;
};
