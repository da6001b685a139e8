/*
 * Connects the player and screens to the audio cache, the backend and the mesh: it starts the
 * work, then turns the outcome into a status text, task states and notifyListeners(). bootstrap()
 * loads the device id, mesh name and budget before the state counts as ready. Queued downloads go
 * through a single worker coroutine one after another, while favourites are started together.
 * Coroutines hold the cache by shared pointer and this object by QPointer, because an awaited job
 * can outlast this object. With the mesh on, finished downloads are announced to peers.
 */
#include "state/offline_state.h"

#include "domain/api/api_client.h"
#include "domain/mesh/mesh_network.h"
#include "domain/api/playable_audio_url.h"
#include "domain/cache/smart_cache.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scheduler.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace {
const QString kDeviceIdKey = QStringLiteral("clm_mesh_device_id");
const QString kMeshNameKey = QStringLiteral("clm_mesh_name");
const QString kBudgetKey = QStringLiteral("clm_cache_budget_mb");
const QString kNoAudio = QStringLiteral("No audio written");

// Needs an exception in flight, so it is called inside catch blocks; outside one,
// std::current_exception() gives a null pointer.
QString currentErrorText()
{
    return errorText(std::current_exception());
}

// For background work whose failure changes nothing here.
std::function<void(std::exception_ptr)> logFailure(const char *what)
{
    // The lambda keeps the pointer and not the text, and it may run long after the call, so pass a
    // string literal or something that lives as long.
    return [what](std::exception_ptr error) { logSetAside(lcCache, what, error); };
}
// The mesh's endpoints, with what the environment overrides; a value that
// is not a port or an IPv4 address keeps the default.
MeshNetwork::Endpoints meshEndpointsFromEnvironment()
{
    MeshNetwork::Endpoints endpoints;
    // Takes 1 to 65535. For example 4000 is used as it is, while 0, 70000, a word or an unset
    // variable gives the fallback; without the range check the cast to quint16 would wrap 70000 to
    // 4464.
    const auto port = [](const char *name, quint16 fallback) {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue(name, &ok);
        return ok && value > 0 && value < 65536 ? quint16(value) : fallback;
    };
    endpoints.httpPort = port("CLM_MESH_HTTP_PORT", endpoints.httpPort);
    endpoints.udpPort = port("CLM_MESH_UDP_PORT", endpoints.udpPort);
    const QHostAddress broadcast(qEnvironmentVariable("CLM_MESH_BROADCAST"));
    if (broadcast.protocol() == QAbstractSocket::IPv4Protocol)
        endpoints.broadcast = broadcast;
    return endpoints;
}
} // namespace

OfflineState::OfflineState(ApiClient *api, QObject *parent)
    : Observable(parent), m_api(api), m_cache(std::make_shared<SmartCache>())
{
    // The mesh's ports and broadcast address may be overridden from the
    // environment, so that two instances can meet on one machine:
    // CLM_MESH_HTTP_PORT (default 3848), CLM_MESH_UDP_PORT (3847) and
    // CLM_MESH_BROADCAST (255.255.255.255; e.g. 127.255.255.255 for loopback).
    m_meshFactory = [](SmartCache *cache, QString deviceId, QString displayName, QObject *owner) {
        // The environment is read when the mesh is created, not when this object is, so a variable
        // set between the two still counts.
        return new MeshNetwork(cache, std::move(deviceId), std::move(displayName), meshEndpointsFromEnvironment(), owner);
    };
}

OfflineState::~OfflineState()
{
    // The peers handler writes m_meshPeers through this, so it is cut off before the members are
    // destroyed.
    QObject::disconnect(m_peersSubscription);
}

// ---- start ----

QCoro::Task<> OfflineState::bootstrap()
{
    // This object may be destroyed while a coroutine is suspended, and self then turns null. Test
    // it after a co_await before touching a member; locals and parameters held by value stay
    // usable.
    QPointer<OfflineState> self(this);
    if (m_ready)
        co_return;
    // A second call while the first runs waits for that run.
    if (m_bootstrapping) {
        // The copy shares its outcome with the one completed below, and it stays valid after
        // m_bootstrapping is reset. A waiter therefore also learns of a failed run.
        const Completer<> running = *m_bootstrapping;
        co_await running.future();
        co_return;
    }
    Completer<> run;
    m_bootstrapping = run;
    try {
        co_await _bootstrap();
    } catch (...) {
        // Reset before the waiters are told, so one that calls bootstrap() again on a failure
        // begins a new run and does not wait on the finished one.
        if (self)
            m_bootstrapping.reset();
        run.completeError(std::current_exception());
        throw;
    }
    if (self)
        m_bootstrapping.reset();
    run.complete();
}

// Sets m_ready last, after the cache has opened and taken its budget. If either step throws,
// m_ready stays false and a later bootstrap() tries again.
QCoro::Task<> OfflineState::_bootstrap()
{
    auto &prefs = Preferences::instance();
    const std::optional<QString> storedId = prefs.getString(kDeviceIdKey);
    // A missing or empty id is replaced by a new UUID, and the write below keeps it, so the device
    // has the same mesh identity at the next start.
    m_meshDeviceId = storedId && !storedId->isEmpty() ? *storedId : QUuid::createUuid().toString(QUuid::WithoutBraces);
    prefs.setString(kDeviceIdKey, m_meshDeviceId);
    m_meshName = prefs.getString(kMeshNameKey).value_or(QStringLiteral("Calimora"));
    const qint64 budget = prefs.getInt(kBudgetKey).value_or(kDefaultBudgetMb);
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    co_await cache->init();
    if (!self)
        co_return;
    co_await cache->setBudgetMb(budget);
    if (!self)
        co_return;
    m_ready = true;
    notifyListeners();
}

// Disconnects before awaiting the mesh, so peer changes sent during its shutdown no longer reach
// this object. No member is touched after the await.
QCoro::Task<> OfflineState::dispose()
{
    QObject::disconnect(m_peersSubscription);
    m_peersSubscription = {};
    if (m_mesh)
        co_await m_mesh->dispose();
}

// ---- for the player ----

QCoro::Task<std::optional<QString>> OfflineState::playablePath(Track track)
{
    // Answers with a path only when the file exists and passes the audio check; every other
    // outcome is an empty optional, which tells the player to stream.
    if (!SmartCache::isCacheable(track.id))
        co_return std::nullopt; // plays from its stream
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    const std::optional<QString> file = cache->localFile(track.id);
    if (!file)
        co_return std::nullopt;
    if (!SmartCache::looksLikeAudioFile(*file)) {
        // A file that does not verify goes, so the player streams instead.
        co_await cache->remove(track.id);
        co_return std::nullopt;
    }
    // The play is recorded before listeners hear of it, so a list ordered by last play is up to
    // date when they read it. The path is returned even if this object has gone, as it no longer
    // depends on it.
    co_await cache->recordPlay(track.id);
    if (self)
        notifyListeners();
    co_return file;
}

// Tells an intro from a full copy without the looksLikeAudioFile() check that playablePath()
// makes, so use that method before playing.
std::optional<CacheKind> OfflineState::kindFor(qint64 id) const
{
    const std::optional<CacheEntry> e = m_cache->entry(id);
    if (!e)
        return std::nullopt;
    return e->kind;
}

void OfflineState::pinQueue(QList<qint64> ids) { m_cache->pin(ids); }

void OfflineState::recordHit() { m_cache->recordHit(); }

void OfflineState::recordMiss() { m_cache->recordMiss(); }

void OfflineState::persistCacheStats()
{
    // The cache is a parameter and not a capture: a coroutine copies its parameters into its own
    // frame, whereas captures live in the lambda object, which is gone once this statement ends.
    fireAndForget([](std::shared_ptr<SmartCache> cache) -> QCoro::Task<> { co_await cache->saveIndex(); }(m_cache),
                  logFailure("Saving the cache statistics"));
}

// Drops the local copy only; unlike remove(), it neither tells the backend nor announces to the
// mesh.
QCoro::Task<> OfflineState::evictTrack(qint64 id)
{
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    co_await cache->remove(id);
    if (self)
        notifyListeners();
}

// Returns without waiting for the download, so playback is not held up; an error that escapes
// _warm() is only logged.
void OfflineState::warmCache(Track track) { fireAndForget(_warm(std::move(track)), logFailure("Caching a streaming track")); }

QCoro::Task<> OfflineState::_warm(Track track)
{
    if (!SmartCache::isCacheable(track.id)) {
        qCDebug(lcCache) << "Not warming the cache with a track without an id";
        co_return;
    }
    // Only a full copy ends the work here. A track with just an intro goes on, so its clip can be
    // replaced by the whole song.
    if (kindFor(track.id) == CacheKind::full)
        co_return;
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    // Built before the first await, because it reads m_api through this object, which may be gone
    // by the time the intro is needed.
    const QString introUrl = _introUrl(track);
    std::optional<CacheEntry> entry;
    try {
        entry = co_await cache->cacheFull(track, streamUrl(track), QStringLiteral("stream"));
    } catch (...) {
        // The intro below is the fallback.
        logSetAside(lcCache, "Caching a streaming track in full");
        entry.reset();
    }
    if (!self)
        co_return;
    // An empty entry and a caught exception look alike from here on: both skip this branch and
    // fall through to the intro.
    if (entry) {
        if (m_meshOn && m_mesh) {
            co_await m_mesh->announce();
            if (!self)
                co_return;
        }
        notifyListeners();
        co_return;
    }
    try {
        co_await cache->cacheIntro(track, introUrl);
    } catch (...) {
        // Nothing cached: the track streams as before.
        logSetAside(lcCache, "Caching the intro of a streaming track");
    }
    // Listeners are told whether or not the intro was stored, provided this object still exists.
    if (self)
        notifyListeners();
}

QString OfflineState::streamUrl(const Track &track) const { return playableAudioUrl(m_api->base(), track); }

// For track 42 this gives the API base followed by /api/offline/tracks/42/intro.
QString OfflineState::_introUrl(const Track &track) const
{
    return m_api->base() + QStringLiteral("/api/offline/tracks/") + QString::number(track.id) + QStringLiteral("/intro");
}

// ---- caching for screens ----

QCoro::Task<> OfflineState::cacheTrack(Track track, bool full, bool silent, QString source)
{
    // Checked before any request. A caller that is not silent gets the reason in the status text,
    // a silent one leaves only a debug line.
    if (!SmartCache::isCacheable(track.id)) {
        if (silent) {
            qCDebug(lcCache) << "Not caching a track without an id";
        } else {
            _setStatus(QStringLiteral("Cache failed: ") + SmartCache::kNoIdText);
            notifyListeners();
        }
        co_return;
    }
    if (!silent) {
        _setStatus(full ? QStringLiteral("Caching %1\u2026").arg(track.title) : QStringLiteral("Caching intro\u2026"));
        notifyListeners();
    }
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    try {
        std::optional<CacheEntry> entry;
        if (full) {
            entry = co_await cache->cacheFull(track, streamUrl(track), source);
            if (!self)
                co_return;
            // Only full copies are reported to the backend; an intro clip takes the other branch
            // and is not.
            if (entry)
                _reportDownload(track, entry->bytes);
        } else {
            entry = co_await cache->cacheIntro(track, _introUrl(track));
            if (!self)
                co_return;
        }
        // No exception does not mean success: an empty entry means nothing was written, and the
        // text then ends with kNoAudio.
        if (!silent)
            _setStatus(entry ? QStringLiteral("Cached %1").arg(track.title) : QStringLiteral("Cache failed: ") + kNoAudio);
        if (m_meshOn && m_mesh)
            co_await m_mesh->announce();
    } catch (...) {
        // Told in the status line unless silent.
        logSetAside(lcCache, "Caching a track");
        if (!silent && self)
            _setStatus(QStringLiteral("Cache failed: ") + currentErrorText());
    }
    if (!silent && self)
        notifyListeners();
}

namespace {
// Takes everything by value, so the cache, the track and the address live in the coroutine frame
// until the job ends, whatever happens to the caller's variables.
QCoro::Task<std::optional<CacheEntry>> cacheOneFavorite(std::shared_ptr<SmartCache> cache, Track track, QString url)
{
    co_return co_await cache->cacheFull(track, url, QStringLiteral("favorite"));
}
} // namespace

QCoro::Task<int> OfflineState::cacheAllFavorites(int limit, bool silent)
{
    // Checked before the request, as the list belongs to the signed-in user. The result is 0, the
    // same as for an empty list.
    if (!m_api->signedIn()) {
        if (!silent) {
            _setStatus(QStringLiteral("Sign in to cache favorites"));
            notifyListeners();
        }
        co_return 0;
    }
    int count = 0;
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    try {
        const JsonValue reply = co_await m_api->get(QStringLiteral("/api/favorites"));
        if (!self)
            co_return 0;
        if (!reply.isMap())
            throw TypeError(QStringLiteral("the favourites reply is not a map"));
        // A missing or null "tracks" counts as no favourites, while any other type that is not an
        // array throws and ends in the catch block below.
        const JsonValue list = reply.toMap().value(QStringLiteral("tracks"));
        QList<Track> tracks;
        if (list.isArray()) {
            for (const JsonValue &item : list.toArray()) {
                // The limit counts accepted tracks, not items read. With a limit of 40 and 3
                // unusable items among the first 43, reading stops at item 44 with 40 tracks
                // gathered.
                if (tracks.size() >= limit)
                    break;
                if (!item.isMap())
                    continue;
                Track track = Track::fromJson(item.toMap());
                if (SmartCache::isCacheable(track.id))
                    tracks.append(std::move(track));
                else
                    qCDebug(lcCache) << "Not caching a favourite without an id";
            }
        } else if (!list.isUndefined() && !list.isNull()) {
            throw TypeError(QStringLiteral("\"tracks\" is not a list"));
        }
        if (!silent) {
            _setStatus(QStringLiteral("Caching %1 favorites\u2026").arg(tracks.size()));
            notifyListeners();
        }
        // All at once; the cache's download slots keep four running.
        std::vector<QCoro::Task<std::optional<CacheEntry>>> running;
        running.reserve(tracks.size());
        // A QCoro task starts running when it is called, so this loop sets the jobs going and the
        // next one only collects their results.
        for (const Track &track : tracks)
            running.push_back(cacheOneFavorite(cache, track, streamUrl(track)));
        std::exception_ptr firstError;
        // Each job runs to its end, also when this object goes meanwhile.
        for (qsizetype i = 0; i < qsizetype(running.size()); ++i) {
            try {
                // Results are taken in list order, whichever job finishes first, so running[i]
                // belongs to tracks[i]. A job's exception surfaces here, and catching it inside
                // the loop lets the remaining jobs be awaited too.
                const std::optional<CacheEntry> entry = co_await running[i];
                if (entry) {
                    ++count;
                    if (self)
                        _reportDownload(tracks[i], entry->bytes);
                }
            } catch (...) {
                // The first failure is told once all have finished.
                logSetAside(lcCache, "Caching a favourite");
                if (!firstError)
                    firstError = std::current_exception();
            }
        }
        if (!self)
            co_return count;
        // Thrown into the catch block below, which puts the text in the status unless silent and
        // returns 0.
        if (firstError)
            std::rethrow_exception(firstError);
        if (!silent)
            _setStatus(QStringLiteral("Cached %1 favorites").arg(count));
        if (m_meshOn && m_mesh) {
            co_await m_mesh->announce();
            if (!self)
                co_return count;
        }
        notifyListeners();
        co_return count;
    } catch (...) {
        // Told in the status line unless silent.
        logSetAside(lcCache, "Caching the favourites");
        if (!self)
            co_return 0;
        if (!silent)
            _setStatus(QStringLiteral("Favorites cache failed: ") + currentErrorText());
        notifyListeners();
        co_return 0;
    }
}

// Tells the backend of a stored full copy without waiting for the reply. Ids of 0 or less are left
// out, and a failed post is logged and leaves the cached file as it is.
void OfflineState::_reportDownload(const Track &track, qint64 bytes)
{
    if (track.id <= 0)
        return;
    JsonMap body;
    body.insert(QStringLiteral("track_id"), track.id);
    body.insert(QStringLiteral("quality"), QStringLiteral("standard"));
    body.insert(QStringLiteral("file_size"), bytes);
    fireAndForget(m_api->post(QStringLiteral("/api/offline/downloads"), JsonValue(body)), logFailure("Reporting a download"));
}

// ---- the download queue ----

void OfflineState::queueDownload(const QList<Track> &tracks)
{
    // Counts the tasks really added. Given one track with a full copy, one with an intro and one
    // not cached, the last two are queued and the status says 2.
    int added = 0;
    for (const Track &track : tracks) {
        if (kindFor(track.id) == CacheKind::full)
            continue;
        DownloadTask task;
        task.track = track;
        // The number belongs to the task and not to the track, so a track queued twice gives two
        // tasks that can be told apart and removed separately.
        task.id = ++m_nextTaskId;
        m_downloadTasks.append(task);
        ++added;
    }
    if (added == 0)
        return;
    _setStatus(QStringLiteral("Queued %1 song(s) for download").arg(added));
    notifyListeners();
    _startWorker();
}

// Takes the task's own id, not the track's; an unknown id removes nothing. A download already
// running is not cancelled, and the worker copes with its task being gone.
void OfflineState::removeDownloadTask(qint64 id)
{
    m_downloadTasks.removeIf([id](const DownloadTask &t) { return t.id == id; });
}

// Clears failed tasks as well as finished ones; pending and running ones stay. Listeners are told
// only if something was removed.
void OfflineState::removeDownloadDone()
{
    const qsizetype removed = m_downloadTasks.removeIf([](const DownloadTask &t) {
        return t.state == DownloadTaskState::done || t.state == DownloadTaskState::error;
    });
    if (removed > 0)
        notifyListeners();
}

// Positions shift whenever a task is removed, so the worker keeps the id across an await and looks
// the position up again. A result of -1 means the task has left the list.
int OfflineState::_taskIndex(qint64 taskId) const
{
    for (qsizetype i = 0; i < m_downloadTasks.size(); ++i)
        if (m_downloadTasks[i].id == taskId)
            return int(i);
    return -1;
}

// Keeps to one worker at a time. A call during a run does nothing, because the running worker
// searches the list again after each task and finds the new ones.
void OfflineState::_startWorker()
{
    if (m_workerRunning)
        return;
    // Set before _tickWorker() is called, since that runs up to its first suspension within the
    // call. The error handler clears it, or a failed worker would block later starts.
    m_workerRunning = true;
    fireAndForget(_tickWorker(), [self = QPointer<OfflineState>(this)](std::exception_ptr error) {
        logSetAside(lcCache, "Running the download queue", error);
        if (self)
            self->m_workerRunning = false;
    });
}

QCoro::Task<> OfflineState::_tickWorker()
{
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    while (true) {
        // The search begins at the front each round, so tasks run in queue order and a pending
        // task removed in the meantime is never started.
        const auto pending = std::find_if(m_downloadTasks.cbegin(), m_downloadTasks.cend(),
                                          [](const DownloadTask &t) { return t.state == DownloadTaskState::pending; });
        if (pending == m_downloadTasks.cend())
            break;
        // Id and track are copied now, because the write below may detach the list and listeners
        // may change it, after which the iterator cannot be used.
        const qint64 taskId = pending->id;
        const Track track = pending->track;
        m_downloadTasks[_taskIndex(taskId)].state = DownloadTaskState::downloading;
        notifyListeners();

        // Begins as error, so a task becomes done only when the cache returned an entry; an
        // exception, an empty entry or an unusable id leaves it failed.
        DownloadTaskState state = DownloadTaskState::error;
        qint64 bytes = 0;
        std::optional<QString> error;
        try {
            if (SmartCache::isCacheable(track.id)) {
                const std::optional<CacheEntry> entry =
                    co_await cache->cacheFull(track, playableAudioUrl(m_api->base(), track), QStringLiteral("download"));
                if (!self)
                    co_return;
                if (entry) {
                    state = DownloadTaskState::done;
                    bytes = entry->bytes;
                    _reportDownload(track, bytes);
                } else {
                    error = kNoAudio;
                }
            } else {
                // Told on the task: it streams, it cannot be kept.
                error = SmartCache::kNoIdText;
            }
        } catch (...) {
            // Kept on the task, where the downloads list shows it.
            logSetAside(lcCache, "Downloading a queued track");
            error = currentErrorText();
        }
        if (!self)
            co_return;
        // A task removed while it downloaded is no longer listed.
        if (const int i = _taskIndex(taskId); i >= 0) {
            m_downloadTasks[i].state = state;
            m_downloadTasks[i].bytes = bytes;
            m_downloadTasks[i].error = error;
        }
        notifyListeners();
        // Not awaited here, so a slow announcement does not hold back the next download.
        if (m_meshOn && m_mesh)
            fireAndForget(m_mesh->announce(), logFailure("Announcing the cache to the mesh"));
        // Returns control to the event loop for kWorkerPauseMs between tasks, even when a task
        // failed without any network work.
        co_await Scheduler::instance().delay(kWorkerPauseMs);
        if (!self)
            co_return;
    }
    // Nothing is awaited between finding no pending task and clearing the flag, so a
    // queueDownload() call comes either before the search, and is seen, or after this line, and
    // starts a new worker.
    m_workerRunning = false;
    notifyListeners();
}

// ---- removal and budget ----

QCoro::Task<> OfflineState::_deleteReport(qint64 id)
{
    // Errors stop here, so remove() still reaches its announcement and removeMany() its next id.
    try {
        const QString path = QStringLiteral("/api/offline/downloads/") + QString::number(id);
        co_await m_api->del(path);
    } catch (...) {
        // The server's record is a convenience; a failed delete changes nothing here.
        logSetAside(lcCache, "Telling the backend of a removed download");
    }
}

// The local copy goes first. If that throws, the backend keeps its record and peers hear nothing,
// so neither is told of a removal that did not happen.
QCoro::Task<> OfflineState::remove(qint64 id)
{
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    co_await cache->remove(id);
    if (!self)
        co_return;
    co_await _deleteReport(id);
    if (!self)
        co_return;
    if (m_meshOn && m_mesh) {
        co_await m_mesh->announce();
        if (!self)
            co_return;
    }
    notifyListeners();
}

// Works through the ids one by one, then announces and notifies once. Ten ids make ten backend
// requests but a single announcement and a single refresh.
QCoro::Task<> OfflineState::removeMany(QList<qint64> ids)
{
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    for (qint64 id : ids) {
        co_await cache->remove(id);
        if (!self)
            co_return;
        co_await _deleteReport(id);
        if (!self)
            co_return;
    }
    if (m_meshOn && m_mesh) {
        co_await m_mesh->announce();
        if (!self)
            co_return;
    }
    notifyListeners();
}

QCoro::Task<int> OfflineState::clearCache(bool keepFavorites)
{
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    // The count is kept in a local, so the caller still gets it if this object goes during the
    // announcement.
    const int removed = co_await cache->clearAll(keepFavorites);
    if (!self)
        co_return removed;
    _setStatus(keepFavorites ? QStringLiteral("Cleared cache (kept favorites)") : QStringLiteral("Cache cleared"));
    if (m_meshOn && m_mesh) {
        co_await m_mesh->announce();
        if (!self)
            co_return removed;
    }
    notifyListeners();
    co_return removed;
}

QCoro::Task<> OfflineState::setBudgetMb(qint64 mb)
{
    // Stored before the cache applies it, so the choice is there for the next bootstrap() even if
    // this object goes during the await.
    Preferences::instance().setInt(kBudgetKey, mb);
    QPointer<OfflineState> self(this);
    const std::shared_ptr<SmartCache> cache = m_cache;
    co_await cache->setBudgetMb(mb);
    if (!self)
        co_return;
    _setStatus(QStringLiteral("Cache budget set to %1MB").arg(mb));
    notifyListeners();
}

// ---- the mesh ----

QCoro::Task<> OfflineState::toggleMesh(bool on)
{
    QPointer<OfflineState> self(this);
    if (on) {
        // Created on the first switch-on and reused afterwards. It is given m_meshDeviceId, which
        // _bootstrap() fills, so bootstrap() has to finish before sharing is first turned on.
        if (!m_mesh)
            m_mesh = m_meshFactory(m_cache.get(), m_meshDeviceId, m_meshName, this);
        // A port already taken (another program, a second instance on the
        // same ports) leaves the mesh off, and the status line says why.
        std::exception_ptr failure;
        try {
            co_await m_mesh->start();
        } catch (...) {
            failure = std::current_exception();
            if (self) {
                m_meshOn = false;
                _setStatus(QStringLiteral("Mesh failed: ") + currentErrorText());
                notifyListeners();
            }
        }
        // The caller gets the error as well as the status text, and the subscription and m_meshOn
        // = true below are skipped.
        if (failure)
            std::rethrow_exception(failure);
        if (!self)
            co_return;
        // Switching off leaves the old connection in place, so it is dropped first; otherwise each
        // further switch-on would add another handler and one change would notify several times.
        QObject::disconnect(m_peersSubscription);
        m_peersSubscription = connect(m_mesh, &MeshNetwork::peersChanged, this, [this](const QList<MeshPeer> &peers) {
            m_meshPeers = peers;
            notifyListeners();
        });
        m_meshOn = true;
        _setStatus(QStringLiteral("Mesh on \u2014 nearby peers can pull your cache"));
    } else {
        if (m_mesh) {
            co_await m_mesh->stop();
            if (!self)
                co_return;
        }
        // Peers found earlier are dropped with the service, so screens do not go on offering
        // tracks from a mesh that has stopped.
        m_meshPeers.clear();
        m_meshOn = false;
        _setStatus(QStringLiteral("Mesh off"));
    }
    notifyListeners();
}

QCoro::Task<> OfflineState::pullFromPeer(MeshPeer peer, MeshTrackOffer offer)
{
    _setStatus(QStringLiteral("Pulling %1 from %2\u2026").arg(offer.title, peer.displayName));
    notifyListeners();
    QPointer<OfflineState> self(this);
    try {
        // Stays empty when no mesh was ever created, which gives the same "Pull failed" text as a
        // pull that returned nothing.
        std::optional<CacheEntry> entry;
        if (m_mesh) {
            entry = co_await m_mesh->pullTrack(peer, offer);
            if (!self)
                co_return;
        }
        _setStatus(entry ? QStringLiteral("Got %1 via mesh (%2)").arg(entry->title, cacheKindName(entry->kind))
                         : QStringLiteral("Pull failed"));
        if (m_mesh)
            co_await m_mesh->announce();
    } catch (...) {
        // Told in the status line.
        logSetAside(lcCache, "Pulling a track from a peer");
        if (self)
            _setStatus(QStringLiteral("Pull error: ") + currentErrorText());
    }
    if (self)
        notifyListeners();
}

// ---- reading ----

Track OfflineState::trackFromEntry(const CacheEntry &e)
{
    // Rebuilds a track from what the cache keeps, so it can be shown or played without asking the
    // backend; both counts are set to 0 and are not real totals.
    Track t;
    t.id = e.id;
    t.title = e.title;
    t.artistName = e.artistName;
    t.audioUrl = e.audioUrl;
    t.coverUrl = e.coverUrl;
    t.durationSec = e.durationSec;
    t.playCount = 0;
    t.downloadCount = 0;
    return t;
}

QList<CacheEntry> OfflineState::entries() const
{
    // Sorts a copy, so the cache's own order is untouched; entries with equal times keep the order
    // in which the cache listed them.
    QList<CacheEntry> list = m_cache->entries();
    std::stable_sort(list.begin(), list.end(), [](const CacheEntry &a, const CacheEntry &b) { return a.lastPlayedMs > b.lastPlayedMs; });
    return list;
}

QList<CacheEntry> OfflineState::downloadedEntries() const
{
    QList<CacheEntry> list = m_cache->entries();
    // The kind decides before the time: an intro cached at 900 and full copies at 500 and 700 come
    // out as 700, 500, then the intro.
    std::stable_sort(list.begin(), list.end(), [](const CacheEntry &a, const CacheEntry &b) {
        if (a.kind != b.kind)
            return a.kind == CacheKind::full;
        return a.cachedAtMs > b.cachedAtMs;
    });
    return list;
}

qint64 OfflineState::usedBytes() const { return m_cache->usedBytes(); }

int OfflineState::songCount() const { return m_cache->songCount(); }

int OfflineState::recentCount() const { return m_cache->recentCount(); }

int OfflineState::favoriteCount() const { return m_cache->favoriteCount(); }

int OfflineState::predictedCount() const { return m_cache->predictedCount(); }

double OfflineState::hitRate() const
{
    const qint64 total = m_cache->hits() + m_cache->misses();
    // A share from 0 to 1: 3 hits and 1 miss give 0.75. Before the first lookup it is 0, which
    // avoids dividing by zero, and the casts prevent integer division.
    return total == 0 ? 0.0 : double(m_cache->hits()) / double(total);
}

// Counts waiting and running tasks; finished and failed ones stay in the list but do not count.
int OfflineState::activeDownloads() const
{
    return int(std::count_if(m_downloadTasks.cbegin(), m_downloadTasks.cend(), [](const DownloadTask &t) {
        return t.state == DownloadTaskState::pending || t.state == DownloadTaskState::downloading;
    }));
}
