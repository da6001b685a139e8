#include "offline_state.h"

#include "core/api_client.h"

// The least form of the offline state: nothing is cached yet.

OfflineState::OfflineState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

OfflineState::~OfflineState() = default;

QCoro::Task<> OfflineState::bootstrap()
{
    m_ready = true;
    notifyListeners();
    co_return;
}

QCoro::Task<std::optional<QString>> OfflineState::playablePath(Track) { co_return std::nullopt; }

std::optional<CacheKind> OfflineState::kindFor(qint64) const { return std::nullopt; }

void OfflineState::pinQueue(QList<qint64>) {}

void OfflineState::recordHit() {}

void OfflineState::recordMiss() {}

void OfflineState::persistCacheStats() {}

QCoro::Task<> OfflineState::evictTrack(qint64) { co_return; }

void OfflineState::warmCache(Track) {}

QString OfflineState::streamUrl(const Track &track) const { return track.audioUrl; }
