#pragma once
#include "core/cache_kind.h"
#include "models/track.h"
#include "platform/observable.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;

// The app's way into the on-disk audio cache: verified cached files for the
// player, pinning, hit and miss counts, warming, downloads and mesh sharing.
class OfflineState : public Observable {
    Q_OBJECT
public:
    explicit OfflineState(ApiClient *api, QObject *parent = nullptr);
    ~OfflineState() override;

    QCoro::Task<> bootstrap();
    bool ready() const { return m_ready; }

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

protected:
    ApiClient *m_api;
    bool m_ready = false;
};
