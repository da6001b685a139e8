#pragma once
#include "domain/cache/cache_entry.h"
#include "domain/cache/cache_entry_table.h"
#include "domain/cache/cache_kind.h"
#include "domain/models/track.h"
#include "platform/async_semaphore.h"
#include "platform/in_flight.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <optional>

// The on-disk audio cache under <documents>/clm_cache: full copies in full/,
// intro heads in intro/, and index.json naming every cached file. It keeps a
// byte budget by shrinking the least valuable full copies to intro heads and
// then dropping the oldest intros; pinned tracks are never touched by that.
class SmartCache {
public:
    static constexpr qint64 kDefaultBudgetBytes = 536870912; // 512 MiB
    static constexpr qint64 kMinBudgetMb = 32;
    static constexpr qint64 kMaxBudgetMb = qint64(1) << 30; // 1 PiB
    // No single download grows past the budget nor past this: a stream that
    // never ends (a live radio) is cut off there instead of filling the disk.
    static constexpr qint64 kMaxDownloadBytes = qint64(2) << 30; // 2 GiB
    // Sizes and play counts beyond this in the index are damage (they would
    // overflow the sums).
    static constexpr qint64 kMaxEntryCount = qint64(1) << 50;
    static constexpr int kMaxSlots = 4;
    static constexpr int kRecentPaths = 8;
    static constexpr qint64 kMinFullBytes = 1024;
    static constexpr int kSignatureBytes = 16;
    // Waits for a full download's response head, and for an intro clip's whole reply.
    static constexpr qint64 kHeadTimeoutMs = 45000;
    static constexpr qint64 kIntroTimeoutMs = 20000;
    // A full download's body that sends nothing for this long is given up.
    static constexpr qint64 kBodyIdleTimeoutMs = 45000;
    // Demoted heads are a sixth of the file, between 48 KiB and 2 MiB.
    static constexpr qint64 kMinHeadBytes = 49152;
    static constexpr qint64 kMaxHeadBytes = 2097152;
    // Largest intro clip accepted from the server (held in memory).
    static constexpr qint64 kMaxIntroBytes = 32 * 1024 * 1024;
    // Largest index file read at start.
    static constexpr qint64 kMaxIndexBytes = 256 * 1024 * 1024;
    static constexpr qint64 kStatsLimit = 20000;
    static constexpr qint64 kDayMs = 86400000;
    static inline const QByteArray kUserAgent = QByteArrayLiteral("CalimoraMusic/1.0 (fast-cache)");

    // Why a track without an id is not cached, in words for the user.
    static inline const QString kNoIdText =
        QStringLiteral("This track has no catalogue id, so it cannot be saved for offline listening");

    // A track whose id is missing (read as 0) is never cached nor pinned: two
    // such tracks would share one entry and one could play the other's
    // audio. It plays from its stream.
    static bool isCacheable(qint64 id) { return id != 0; }

    SmartCache();
    ~SmartCache();
    SmartCache(const SmartCache &) = delete;
    SmartCache &operator=(const SmartCache &) = delete;

    // Creates the folders, loads the index, settles the files no entry names
    // and enforces the budget. After an index read whole, a complete audio
    // file named after its track joins the index (the app may have stopped
    // between moving a finished file into place and saving the index), and
    // unfinished or non-audio files go; after a damaged or lost index, the
    // index is kept aside as index.json.damaged and the audio files are
    // taken back instead.
    QCoro::Task<> init();
    // Budget = max(mb, 32) MiB; then enforces it and saves the index.
    QCoro::Task<> setBudgetMb(qint64 mb);

    bool isReady() const { return !m_root.isEmpty(); }
    const QString &root() const { return m_root; }
    QString indexPath() const;

    // Every entry in insertion order (a replaced id keeps its place).
    QList<CacheEntry> entries() const;
    QList<qint64> ids() const;
    std::optional<CacheEntry> entry(qint64 id) const;
    QString fileFor(const CacheEntry &e) const;
    // An existing cached file of the track, of either kind.
    std::optional<QString> localFile(qint64 id);

    // A full copy of `track` fetched from `url`; none when nothing could be
    // cached (also for a track without an id). Download failures never throw (they are logged under
    // calimora.cache); a failing commit does. A body larger than
    // downloadLimitBytes() is cut off and its partial file removed.
    QCoro::Task<std::optional<CacheEntry>> cacheFull(Track track, QString url, QString source);
    // An intro clip from `url`; none for a status of 400 or more.
    QCoro::Task<std::optional<CacheEntry>> cacheIntro(Track track, QString url);
    // Stores a whole payload as the track's entry of `kind`; fails for a
    // track without an id.
    QCoro::Task<CacheEntry> putBytes(QByteArray bytes, CacheKind kind, QString source, Track track);
    // Adopts a finished file (written beside the cache's files, see
    // partFileFor) as the track's entry of `kind`, by the same rules as
    // putBytes: it is moved into place in one step, or removed when refused.
    QCoro::Task<CacheEntry> putFile(QString partPath, CacheKind kind, QString source, Track track);
    // A fresh name for a file being written for `track` in the folder of
    // `kind`; no other writer uses it, and it is never taken for an entry.
    QString partFileFor(CacheKind kind, const Track &track) const;
    // Why a payload that is not audio is refused, in words.
    static QString nonAudioText(qint64 id);

    QCoro::Task<> remove(qint64 id);
    QCoro::Task<int> clearAll(bool keepFavorites);
    void pin(const QList<qint64> &ids);
    const QSet<qint64> &pinned() const { return m_pinned; }

    QCoro::Task<> recordPlay(qint64 id);
    void recordHit();
    void recordMiss();

    QCoro::Task<> enforceBudget();
    // Writes index.json with the current entries and counters.
    QCoro::Task<> saveIndex() { return _saveIndex(); }
    // Reads index.json (creating the folders when needed), replacing the
    // entries in memory; removes no file and runs no budget.
    void loadIndex();

    static bool looksLikeAudioBytes(const QByteArray &bytes);
    static bool looksLikeAudioFile(const QString &path);
    static QString extFromUrl(const QString &url) { return _extFromUrl(url); }
    static QString preferSource(const QString &previous, const QString &incoming) { return _preferSource(previous, incoming); }
    static qint64 headLengthFor(qint64 bytes);

    qint64 usedBytes() const { return m_table.usedBytes(); }
    int songCount() const { return int(m_table.size()); }
    int predictedCount() const;
    int favoriteCount() const;
    int recentCount() const;
    qint64 hits() const { return m_hits; }
    qint64 misses() const { return m_misses; }
    qint64 budgetBytes() const { return m_budgetBytes; }
    // The most one full download may bring: the budget, at most 2 GiB.
    qint64 downloadLimitBytes() const { return std::min(m_budgetBytes, kMaxDownloadBytes); }
    int activeSlots() const { return kMaxSlots - m_slots.available(); }
    int slotWaiters() const { return m_slots.waiting(); }
    bool isDownloading(qint64 id) const { return m_inFlight.contains(id); }
    QList<QPair<qint64, QString>> recentPaths() const { return m_recentPaths; }

private:
    QCoro::Task<std::optional<CacheEntry>> _cacheFullStreaming(Track track, QString url, QString source);
    QCoro::Task<CacheEntry> _commitFile(qint64 size, QString file, CacheKind kind, QString source, Track track);
    static QString _preferSource(const QString &previous, const QString &incoming);
    static QString _extFromUrl(const QString &url);
    void _touchMem(qint64 id, const QString &path);
    static QByteArray _headBytes(const QString &path, qint64 length);
    QCoro::Task<> _saveIndex();
    // The files found in the cache folders while reading the index.
    struct DiskFiles;
    DiskFiles _loadIndex();
    // After an index that was not read whole: keeps a copy of it and takes
    // the unnamed audio files back.
    void _recover(const DiskFiles &disk, bool present, bool readable);
    void _trimStats();
    // Takes complete unnamed audio files into the index and removes the
    // rest (after an index read whole only).
    void _settleUnnamedFiles(const DiskFiles &disk);
    void _demote(const CacheEntry &victim);
    QString _dirFor(CacheKind kind) const;
    void _checkReady() const;
    void _prepareRoot();

    qint64 m_budgetBytes = kDefaultBudgetBytes;
    QString m_root;
    CacheEntryTable m_table;
    QList<QPair<qint64, QString>> m_recentPaths;
    QSet<qint64> m_pinned;
    InFlight<qint64, std::optional<CacheEntry>> m_inFlight;
    AsyncSemaphore m_slots{kMaxSlots};
    // Index writes one at a time; budget runs one at a time.
    AsyncMutex m_indexLock;
    AsyncMutex m_budgetLock;
    QByteArray m_saveBuffer;
    quint64 m_saveRequests = 0;
    quint64 m_savedUpTo = 0;
    qint64 m_hits = 0;
    qint64 m_misses = 0;
};
