#pragma once
#include "domain/cache/cache_entry.h"
#include "domain/cache/cache_kind.h"
#include "domain/mesh/mesh_peer.h"
#include "domain/mesh/mesh_track_offer.h"
#include "domain/models/track.h"
#include "platform/completer.h"
#include "platform/observable.h"
#include "state/download_task.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class MeshNetwork;
class SmartCache;

// The app's way into the on-disk audio cache: verified cached files for the
// player, pinning, hit and miss counts, warming, downloads and mesh sharing.
class OfflineState : public Observable {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultBudgetMb = 2048;
    static constexpr qint64 kWorkerPauseMs = 30;

    // Makes the mesh service when sharing is first switched on (tests put a
    // scripted one in its place).
    using MeshFactory = std::function<MeshNetwork *(SmartCache *cache, QString deviceId, QString displayName, QObject *parent)>;

    explicit OfflineState(ApiClient *api, QObject *parent = nullptr);
    ~OfflineState() override;

    QCoro::Task<> bootstrap();
    bool ready() const { return m_ready; }
    // Stops listening to the mesh and disposes of it.
    QCoro::Task<> dispose();

    // --- used by the cloud player ---
    // The path of a verified cached file of the track (either kind), or none.
    virtual QCoro::Task<std::optional<QString>> playablePath(Track track);
    virtual std::optional<CacheKind> kindFor(qint64 id) const;
    virtual void pinQueue(QList<qint64> ids);
    virtual void recordHit();
    virtual void recordMiss();
    virtual void persistCacheStats();
    virtual QCoro::Task<> evictTrack(qint64 id);
    // Background caching of a track that is streaming.
    virtual void warmCache(Track track);
    QString streamUrl(const Track &track) const;

    // --- for screens and actions ---
    // Caches one track as a full copy (or an intro clip), reporting progress
    // in the status line unless silent.
    virtual QCoro::Task<> cacheTrack(Track track, bool full = true, bool silent = false, QString source = QStringLiteral("download"));
    // Caches the signed-in user's favourites; returns how many were cached.
    virtual QCoro::Task<int> cacheAllFavorites(int limit = 40, bool silent = false);
    void queueDownload(const QList<Track> &tracks);
    void removeDownloadTask(qint64 id);
    void removeDownloadDone();
    QCoro::Task<> remove(qint64 id);
    QCoro::Task<> removeMany(QList<qint64> ids);
    QCoro::Task<int> clearCache(bool keepFavorites);
    QCoro::Task<> setBudgetMb(qint64 mb);
    QCoro::Task<> toggleMesh(bool on);
    QCoro::Task<> pullFromPeer(MeshPeer peer, MeshTrackOffer offer);
    static Track trackFromEntry(const CacheEntry &e);

    // Most recently played first.
    QList<CacheEntry> entries() const;
    // Full copies before intros, then the newest first.
    QList<CacheEntry> downloadedEntries() const;
    qint64 usedBytes() const;
    int songCount() const;
    int recentCount() const;
    int favoriteCount() const;
    int predictedCount() const;
    double hitRate() const;
    int activeDownloads() const;

    const std::optional<QString> &status() const { return m_status; }
    bool meshOn() const { return m_meshOn; }
    const QList<MeshPeer> &meshPeers() const { return m_meshPeers; }
    const QString &meshName() const { return m_meshName; }
    const QString &meshDeviceId() const { return m_meshDeviceId; }
    const QList<DownloadTask> &downloadTasks() const { return m_downloadTasks; }
    bool workerRunning() const { return m_workerRunning; }
    SmartCache &smartCache() const { return *m_cache; }
    MeshNetwork *mesh() const { return m_mesh; }
    ApiClient *api() const { return m_api; }
    void setMeshFactory(MeshFactory factory) { m_meshFactory = std::move(factory); }

protected:
    ApiClient *m_api;
    bool m_ready = false;

private:
    QCoro::Task<> _bootstrap();
    void _reportDownload(const Track &track, qint64 bytes);
    void _startWorker();
    QCoro::Task<> _tickWorker();
    QCoro::Task<> _warm(Track track);
    QCoro::Task<> _deleteReport(qint64 id);
    QString _introUrl(const Track &track) const;
    void _setStatus(QString text) { m_status = std::move(text); }
    int _taskIndex(qint64 taskId) const;

    // Shared with the coroutines that use it, so a cache job still running
    // when this object goes finishes on a live cache.
    std::shared_ptr<SmartCache> m_cache;
    MeshNetwork *m_mesh = nullptr;
    MeshFactory m_meshFactory;
    QList<MeshPeer> m_meshPeers;
    QMetaObject::Connection m_peersSubscription;
    std::optional<Completer<>> m_bootstrapping;
    bool m_meshOn = false;
    std::optional<QString> m_status;
    QString m_meshDeviceId;
    QString m_meshName = QStringLiteral("Calimora");
    QList<DownloadTask> m_downloadTasks;
    bool m_workerRunning = false;
    qint64 m_nextTaskId = 0;
};
