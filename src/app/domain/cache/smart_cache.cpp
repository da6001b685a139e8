#include "domain/cache/smart_cache.h"

#include "domain/cache/cache_folder_names.h"
#include "domain/cache/cache_index_file.h"
#include "domain/cache/cache_index_recovery.h"
#include "domain/cache/stream_download.h"
#include "domain/cache/whole_reply.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/platform_dirs.h"
#include "platform/scheduler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {
const QString kFavorite = QStringLiteral("favorite");
const QString kPartSuffix = QStringLiteral(".part");

bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

struct SmartCache::DiskFiles {
    // The index was there and read whole: a file it does not name is a
    // left-over. Otherwise such a file may be a lost entry's.
    bool whole = true;
    CacheFolderNames full;
    CacheFolderNames intro;
    // Entries the index named whose file was not there: a file of the other
    // kind may have taken its place just before the app stopped.
    QHash<qint64, CacheEntry> missing;
};

SmartCache::SmartCache() = default;

SmartCache::~SmartCache() = default;

QString SmartCache::indexPath() const { return m_root.isEmpty() ? QString() : m_root + QStringLiteral("/index.json"); }

QString SmartCache::_dirFor(CacheKind kind) const { return m_root + QLatin1Char('/') + cacheKindName(kind); }

void SmartCache::_checkReady() const
{
    if (m_root.isEmpty())
        throw StateError(QStringLiteral("The audio cache is not initialised"));
}

QList<CacheEntry> SmartCache::entries() const { return m_table.entries(); }

QList<qint64> SmartCache::ids() const { return m_table.ids(); }

std::optional<CacheEntry> SmartCache::entry(qint64 id) const { return m_table.entry(id); }

QString SmartCache::fileFor(const CacheEntry &e) const { return _dirFor(e.kind) + QLatin1Char('/') + e.fileName; }

// ---- start and budget ----

void SmartCache::_prepareRoot()
{
    const QString root = PlatformDirs::documents() + QStringLiteral("/clm_cache");
    for (const char *sub : {"full", "intro"}) {
        if (!QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)))
            throw PlainError(QStringLiteral("Cannot create the cache folder %1").arg(root));
    }
    m_root = root;
    m_recentPaths.clear();
}

void SmartCache::loadIndex()
{
    _prepareRoot();
    _loadIndex();
}

QCoro::Task<> SmartCache::init()
{
    _prepareRoot();
    const DiskFiles loaded = _loadIndex();
    _settleUnnamedFiles(loaded);
    co_await enforceBudget();
}

QCoro::Task<> SmartCache::setBudgetMb(qint64 mb)
{
    m_budgetBytes = std::clamp(mb, kMinBudgetMb, kMaxBudgetMb) * 1048576;
    co_await enforceBudget();
    co_await _saveIndex();
}

qint64 SmartCache::headLengthFor(qint64 bytes)
{
    const qint64 sixth = bytes > 0 ? bytes / 6 + (bytes % 6 >= 3 ? 1 : 0) : 0; // rounded half up
    return std::clamp(sixth, kMinHeadBytes, kMaxHeadBytes);
}

QByteArray SmartCache::_headBytes(const QString &path, qint64 length)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        throw PlainError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    QByteArray head = file.read(qMin(length, qMax<qint64>(0, file.size())));
    if (file.error() != QFileDevice::NoError)
        throw PlainError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    return head;
}

void SmartCache::_demote(const CacheEntry &victim)
{
    const QString fullPath = fileFor(victim);
    const QByteArray head = _headBytes(fullPath, headLengthFor(victim.bytes));
    if (head.isEmpty()) {
        QFile::remove(fullPath);
        m_recentPaths.removeIf([&](const auto &p) { return p.first == victim.id; });
        m_table.erase(victim.id);
        return;
    }
    // The head is in place before the full copy goes, so a failed write
    // leaves the entry and its file as they were.
    CacheEntry intro = victim;
    intro.kind = CacheKind::intro;
    intro.bytes = head.size();
    AtomicFile::write(fileFor(intro), head);
    QFile::remove(fullPath);
    m_recentPaths.removeIf([&](const auto &p) { return p.first == victim.id; });
    m_table.put(intro);
}

QCoro::Task<> SmartCache::enforceBudget()
{
    {
        auto lock = co_await m_budgetLock.lock();
        if (m_table.usedBytes() > m_budgetBytes && !m_table.isEmpty()) {
            // Demoting one entry leaves the order of the others unchanged, so
            // one sort per phase gives the same victims as a sort per round.
            QList<CacheEntry> fulls;
            m_table.forEach([&](const CacheEntry &e) {
                if (e.kind == CacheKind::full && !m_pinned.contains(e.id))
                    fulls.append(e);
            });
            std::stable_sort(fulls.begin(), fulls.end(), [](const CacheEntry &a, const CacheEntry &b) {
                if (a.evictionRank() != b.evictionRank())
                    return a.evictionRank() < b.evictionRank();
                if (a.listenCount != b.listenCount)
                    return a.listenCount < b.listenCount;
                return a.lastPlayedMs < b.lastPlayedMs;
            });
            for (const CacheEntry &victim : fulls) {
                if (m_table.usedBytes() <= m_budgetBytes)
                    break;
                _demote(victim);
            }
            if (m_table.usedBytes() > m_budgetBytes) {
                QList<CacheEntry> intros;
                m_table.forEach([&](const CacheEntry &e) {
                    if (e.kind == CacheKind::intro && !m_pinned.contains(e.id))
                        intros.append(e);
                });
                std::stable_sort(intros.begin(), intros.end(),
                                 [](const CacheEntry &a, const CacheEntry &b) { return a.lastPlayedMs < b.lastPlayedMs; });
                for (const CacheEntry &victim : intros) {
                    if (m_table.usedBytes() <= m_budgetBytes)
                        break;
                    QFile::remove(fileFor(victim));
                    m_recentPaths.removeIf([&](const auto &p) { return p.first == victim.id; });
                    m_table.erase(victim.id);
                }
            }
        }
    }
    co_await _saveIndex();
}

// ---- lookups ----

void SmartCache::_touchMem(qint64 id, const QString &path)
{
    m_recentPaths.removeIf([&](const auto &p) { return p.first == id; });
    m_recentPaths.append(qMakePair(id, path));
    while (m_recentPaths.size() > kRecentPaths)
        m_recentPaths.removeFirst();
}

std::optional<QString> SmartCache::localFile(qint64 id)
{
    if (!isCacheable(id))
        return std::nullopt;
    for (qsizetype i = 0; i < m_recentPaths.size(); ++i) {
        if (m_recentPaths[i].first != id)
            continue;
        const QString path = m_recentPaths[i].second;
        if (QFileInfo::exists(path)) {
            m_recentPaths.move(i, m_recentPaths.size() - 1);
            return path;
        }
        break;
    }
    const CacheEntry *e = m_table.find(id);
    if (!e)
        return std::nullopt;
    const QString path = fileFor(*e);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    _touchMem(id, path);
    return path;
}

bool SmartCache::looksLikeAudioBytes(const QByteArray &b)
{
    if (b.size() < 12)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    if (b.startsWith("ID3"))
        return true;
    if (b.startsWith("fLaC") || b.startsWith("OggS") || b.startsWith("RIFF"))
        return true;
    if (b.mid(4, 4) == "ftyp")
        return true;
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0;
}

bool SmartCache::looksLikeAudioFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() < kMinFullBytes)
        return false;
    return looksLikeAudioBytes(file.read(kSignatureBytes));
}

QString SmartCache::_extFromUrl(const QString &u)
{
    const QUrl url(u);
    QString path = url.isValid() ? url.path() : u;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    // No dot, or only a leading one (".hidden"), or "..": no extension.
    if (dot > 0 && segment != QLatin1String("..")) {
        const QString ext = segment.mid(dot);
        // Only letters and digits after the dot: the extension becomes part of a file name.
        const bool plain = std::all_of(ext.begin() + 1, ext.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; });
        if (ext.size() >= 1 && ext.size() <= 5 && plain && ext != QLatin1String(".bin"))
            return ext;
    }
    return QStringLiteral(".mp3");
}

QString SmartCache::_preferSource(const QString &previous, const QString &incoming)
{
    if (previous.isEmpty())
        return incoming;
    if (previous.startsWith(QLatin1String("mesh")))
        return previous;
    const int rp = CacheEntry::rankOfSource(previous);
    const int ri = CacheEntry::rankOfSource(incoming);
    return ri < rp ? previous : incoming;
}

// ---- downloads and stores ----

QCoro::Task<std::optional<CacheEntry>> SmartCache::cacheFull(Track track, QString url, QString source)
{
    _checkReady();
    if (!isCacheable(track.id)) {
        qCDebug(lcCache) << "Not caching a track without an id";
        co_return std::nullopt;
    }
    if (const CacheEntry *known = m_table.find(track.id); known && known->kind == CacheKind::full) {
        CacheEntry existing = *known;
        if (source == kFavorite && existing.source != kFavorite) {
            existing.source = kFavorite;
            m_table.put(existing);
            co_await _saveIndex();
        }
        co_return existing;
    }
    // Built before the wait: a lambda made inside the awaited expression is
    // not kept intact across the suspension by this compiler.
    std::function<QCoro::Task<std::optional<CacheEntry>>()> start = [this, track, url, source]() {
        return _cacheFullStreaming(track, url, source);
    };
    co_return co_await m_inFlight.run(track.id, std::move(start));
}

QCoro::Task<std::optional<CacheEntry>> SmartCache::_cacheFullStreaming(Track track, QString url, QString source)
{
    auto slot = co_await m_slots.acquire();
    const QString target = _dirFor(CacheKind::full) + QLatin1Char('/') + QString::number(track.id) + _extFromUrl(track.audioUrl);
    const QString part = target + kPartSuffix;
    const QUrl requestUrl(url);
    if (!isHttpUrl(requestUrl))
        co_return std::nullopt;

    StreamDownload::Outcome out;
    bool placed = false;
    try {
        auto *download = new StreamDownload(requestUrl, part, downloadLimitBytes());
        out = co_await download->result.future();
        download->deleteLater(); // closes the download's HTTP client
        if (out.ok && out.bytes < kMinFullBytes)
            out.error = QStringLiteral("The audio is too short (%1 bytes)").arg(out.bytes);
        else if (out.ok && !looksLikeAudioBytes(out.head))
            out.error = QStringLiteral("Non-audio stream");
        else if (out.ok) {
            if (QFileInfo::exists(target))
                QFile::remove(target);
            placed = QFile::rename(part, target);
            if (!placed)
                out.error = QStringLiteral("Cannot move the download into place");
        }
    } catch (...) {
        logSetAside(lcCache, "Caching a full copy");
        placed = false;
    }
    if (!placed) {
        QFile::remove(part);
        // Set aside: the caller plays on without a cached copy. The reason
        // may name the URL, so it goes through the redaction.
        if (!out.error.isEmpty())
            qCDebug(lcCache).noquote() << "Caching track" << track.id << "failed:" << redactSecrets(out.error);
        co_return std::nullopt;
    }
    slot.release();
    co_return co_await _commitFile(out.bytes, target, CacheKind::full, source, track);
}

QCoro::Task<std::optional<CacheEntry>> SmartCache::cacheIntro(Track track, QString url)
{
    _checkReady();
    if (!isCacheable(track.id)) {
        qCDebug(lcCache) << "Not caching the intro of a track without an id";
        co_return std::nullopt;
    }
    const QUrl requestUrl(url);
    if (!isHttpUrl(requestUrl))
        throw PlainError(QStringLiteral("Not an HTTP URL: %1").arg(url));
    const WholeReply reply = co_await WholeReply::fetch(requestUrl, kIntroTimeoutMs, kMaxIntroBytes);
    if (reply.status >= 400)
        co_return std::nullopt;
    co_return co_await putBytes(reply.body, CacheKind::intro, QStringLiteral("download"), track);
}

QCoro::Task<CacheEntry> SmartCache::putBytes(QByteArray bytes, CacheKind kind, QString source, Track track)
{
    _checkReady();
    if (!isCacheable(track.id))
        throw StateError(kNoIdText);
    if (!looksLikeAudioBytes(bytes))
        throw StateError(nonAudioText(track.id));
    const QString file = _dirFor(kind) + QLatin1Char('/') + QString::number(track.id) + _extFromUrl(track.audioUrl);
    AtomicFile::write(file, bytes);
    co_return co_await _commitFile(bytes.size(), file, kind, source, track);
}

QString SmartCache::nonAudioText(qint64 id)
{
    return QStringLiteral("Refusing to cache non-audio payload for track %1").arg(id);
}

QString SmartCache::partFileFor(CacheKind kind, const Track &track) const
{
    _checkReady();
    // "<id><ext>.<random>.part": two dots, so a rebuild of the index never
    // takes it for a cached file; it goes with the other left-overs.
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
    return _dirFor(kind) + QLatin1Char('/') + QString::number(track.id) + _extFromUrl(track.audioUrl) + QLatin1Char('.') + tag
        + kPartSuffix;
}

QCoro::Task<CacheEntry> SmartCache::putFile(QString partPath, CacheKind kind, QString source, Track track)
{
    QString target;
    qint64 size = 0;
    try {
        _checkReady();
        if (!isCacheable(track.id))
            throw StateError(kNoIdText);
        if (!looksLikeAudioBytes(_headBytes(partPath, kSignatureBytes)))
            throw StateError(nonAudioText(track.id));
        size = QFileInfo(partPath).size();
        target = _dirFor(kind) + QLatin1Char('/') + QString::number(track.id) + _extFromUrl(track.audioUrl);
        // One rename, replacing an older file of that name: a reader sees
        // the old file or the new one, never a gap nor a torn file.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(partPath.toStdU16String()), std::filesystem::path(target.toStdU16String()),
                                error);
        if (error)
            throw PlainError(QStringLiteral("Cannot move %1 into place: %2")
                                 .arg(QFileInfo(target).fileName(), QString::fromStdString(error.message())));
    } catch (...) {
        QFile::remove(partPath);
        throw;
    }
    co_return co_await _commitFile(size, target, kind, source, track);
}

QCoro::Task<CacheEntry> SmartCache::_commitFile(qint64 size, QString file, CacheKind kind, QString source, Track track)
{
    const std::optional<CacheEntry> previous = entry(track.id);
    // The previous file goes unless the new one has just replaced it under
    // the same name (another kind, or another extension, leaves it behind).
    if (previous && fileFor(*previous) != file)
        QFile::remove(fileFor(*previous));

    const qint64 now = Scheduler::instance().nowMs();
    CacheEntry e;
    e.id = track.id;
    e.title = track.title;
    e.artistName = track.artistName;
    e.audioUrl = track.audioUrl;
    e.coverUrl = track.coverUrl;
    e.kind = kind;
    e.bytes = size;
    e.fileName = QFileInfo(file).fileName();
    e.listenCount = previous ? previous->listenCount : 0;
    e.lastPlayedMs = previous ? previous->lastPlayedMs : now;
    e.cachedAtMs = now;
    e.source = _preferSource(previous ? previous->source : QString(), source);
    e.durationSec = track.durationSec >= 1 ? track.durationSec : (previous ? previous->durationSec : 0);
    m_table.put(e);
    if (kind == CacheKind::full)
        _touchMem(e.id, file);
    else
        m_recentPaths.removeIf([&](const auto &p) { return p.first == e.id && p.second != file; });
    // The budget run ends with a save of the index.
    co_await enforceBudget();
    co_return e;
}

// ---- removal, pins, statistics ----

QCoro::Task<> SmartCache::remove(qint64 id)
{
    m_recentPaths.removeIf([&](const auto &p) { return p.first == id; });
    const std::optional<CacheEntry> e = entry(id);
    if (!e)
        co_return;
    m_table.erase(id);
    QFile::remove(fileFor(*e));
    co_await _saveIndex();
}

QCoro::Task<int> SmartCache::clearAll(bool keepFavorites)
{
    int removed = 0;
    for (qint64 id : ids()) {
        const CacheEntry e = *m_table.find(id);
        if (keepFavorites && e.source == kFavorite)
            continue;
        if (m_pinned.contains(id))
            continue;
        m_recentPaths.removeIf([&](const auto &p) { return p.first == id; });
        m_table.erase(id);
        QFile::remove(fileFor(e));
        ++removed;
    }
    // One save for the whole run.
    if (removed > 0)
        co_await _saveIndex();
    co_return removed;
}

void SmartCache::pin(const QList<qint64> &ids)
{
    m_pinned.clear();
    for (qint64 id : ids)
        if (isCacheable(id))
            m_pinned.insert(id);
}

QCoro::Task<> SmartCache::recordPlay(qint64 id)
{
    const CacheEntry *known = m_table.find(id);
    if (!known)
        co_return;
    CacheEntry played = *known;
    played.listenCount += 1;
    played.lastPlayedMs = Scheduler::instance().nowMs();
    m_table.put(played);
    co_await _saveIndex();
}

void SmartCache::recordHit()
{
    ++m_hits;
    _trimStats();
}

void SmartCache::recordMiss()
{
    ++m_misses;
    _trimStats();
}

void SmartCache::_trimStats()
{
    if (m_hits + m_misses > kStatsLimit) {
        m_hits = (m_hits + 1) / 2; // halved, rounded half up
        m_misses = (m_misses + 1) / 2;
    }
}

int SmartCache::predictedCount() const
{
    return m_table.countIf([](const CacheEntry &e) { return e.source == QLatin1String("predicted"); });
}

int SmartCache::favoriteCount() const
{
    return m_table.countIf([](const CacheEntry &e) { return e.source == kFavorite; });
}

int SmartCache::recentCount() const
{
    const qint64 since = Scheduler::instance().nowMs() - kDayMs;
    return m_table.countIf([since](const CacheEntry &e) { return e.cachedAtMs >= since; });
}

// ---- the index file ----

QCoro::Task<> SmartCache::_saveIndex()
{
    if (m_root.isEmpty())
        co_return;
    const quint64 ticket = ++m_saveRequests;
    auto lock = co_await m_indexLock.lock();
    if (m_savedUpTo >= ticket)
        co_return; // a save that started after this request has written it
    const quint64 upTo = m_saveRequests;
    CacheIndexFile::compose(m_table, m_budgetBytes, m_hits, m_misses, m_saveBuffer);
    AtomicFile::write(indexPath(), m_saveBuffer);
    m_savedUpTo = upTo;
}

SmartCache::DiskFiles SmartCache::_loadIndex()
{
    m_hits = 0;
    m_misses = 0;
    DiskFiles disk;
    if (m_root.isEmpty()) {
        m_table.clear();
        disk.whole = false;
        return disk;
    }
    disk.full = CacheFolderNames::list(_dirFor(CacheKind::full));
    disk.intro = CacheFolderNames::list(_dirFor(CacheKind::intro));
    const QString path = indexPath();
    const bool present = QFileInfo::exists(path);
    // An entry is kept when its file is there; a track without an id is
    // never cached.
    CacheIndexFile::Header header;
    const bool readable = CacheIndexFile::read(path, m_table, header, [&disk](const CacheEntry &e) {
        if (!isCacheable(e.id))
            return false;
        if ((e.kind == CacheKind::full ? disk.full : disk.intro).contains(e.fileName))
            return true;
        disk.missing.insert(e.id, e);
        return false;
    });
    if (header.budgetBytes)
        m_budgetBytes = *header.budgetBytes;
    m_hits = header.hits;
    m_misses = header.misses;
    // Cached files without any index: the index has been lost.
    const bool lost = !present && (!disk.full.names().isEmpty() || !disk.intro.names().isEmpty());
    disk.whole = readable && header.whole && !lost;
    if (!disk.whole)
        _recover(disk, present, readable);
    return disk;
}

void SmartCache::_recover(const DiskFiles &disk, bool present, bool readable)
{
    if (present) {
        // Before anything else, so the next save cannot take the only copy.
        if (CacheIndexRecovery::keepDamagedCopy(indexPath()))
            qCWarning(lcCache).noquote() << QStringLiteral("The audio cache index %1; kept a copy as index.json.damaged, %2 entries read")
                                                .arg(readable ? QStringLiteral("was damaged") : QStringLiteral("could not be read"))
                                                .arg(m_table.size());
        else
            qCWarning(lcCache).noquote() << QStringLiteral("The audio cache index %1 and no copy of it could be kept; %2 entries read")
                                                .arg(readable ? QStringLiteral("was damaged") : QStringLiteral("could not be read"))
                                                .arg(m_table.size());
    } else {
        qCWarning(lcCache) << "The audio cache index is missing while cached files remain";
    }
    const CacheIndexRecovery::Adopted full =
        CacheIndexRecovery::adopt(m_table, CacheKind::full, _dirFor(CacheKind::full), disk.full);
    const CacheIndexRecovery::Adopted intro =
        CacheIndexRecovery::adopt(m_table, CacheKind::intro, _dirFor(CacheKind::intro), disk.intro);
    qCInfo(lcCache).noquote() << QStringLiteral("Took %1 cached files back into the index; left %2 other files in place")
                                     .arg(full.taken + intro.taken)
                                     .arg(full.leftInPlace + intro.leftInPlace);
}

void SmartCache::_settleUnnamedFiles(const DiskFiles &disk)
{
    // After an index read whole, a file that no entry names is one of three
    // things. A complete audio file named after its track: a download, a
    // mesh pull or a store that was moved into place just before the app
    // stopped, ahead of the index save that would have named it; it is
    // taken into the index. A file still being written (".part", a save
    // file's temporary name) or one that is not audio: it goes. A second
    // copy of a track the index already holds: the better copy stays (a full
    // copy over an intro head, else the newer file, as the interrupted
    // commit would have left it) and the other goes.
    // After a damaged or lost index the recovery has taken back what it
    // could, and unnamed files stay until an index is read whole again.
    if (!disk.whole)
        return;
    int taken = 0;
    int replaced = 0;
    for (CacheKind kind : {CacheKind::full, CacheKind::intro}) {
        QSet<QString> named;
        named.reserve(m_table.size());
        m_table.forEach([&](const CacheEntry &e) {
            if (e.kind == kind)
                named.insert(e.fileName);
        });
        const QString dir = _dirFor(kind);
        QList<QPair<qint64, QString>> complete;
        for (QByteArrayView raw : (kind == CacheKind::full ? disk.full : disk.intro).names()) {
            const QString name = QFile::decodeName(raw.toByteArray());
            if (named.contains(name))
                continue;
            const QString path = dir + QLatin1Char('/') + name;
            const std::optional<qint64> id = CacheIndexRecovery::idFromFileName(name);
            if (id && CacheIndexFile::isPlainFileName(name) && CacheIndexRecovery::isCompleteAudio(path, kind)
                && QFileInfo(path).size() <= kMaxEntryCount)
                complete.append(qMakePair(*id, name));
            else
                QFile::remove(path);
        }
        // By id, so the outcome does not depend on the order of the folder.
        std::sort(complete.begin(), complete.end());
        for (const auto &[id, name] : complete) {
            const QString path = dir + QLatin1Char('/') + name;
            const QFileInfo info(path);
            if (!info.exists())
                continue;
            const qint64 modifiedMs = std::max<qint64>(0, info.lastModified().toMSecsSinceEpoch());
            const CacheEntry *held = m_table.find(id);
            if (!held) {
                // What the index knew of the track (its copy of the other
                // kind went before the save), else what the file tells.
                CacheEntry e = disk.missing.value(id);
                if (e.id != id) {
                    e = CacheEntry();
                    e.id = id;
                    e.lastPlayedMs = modifiedMs;
                }
                e.kind = kind;
                e.bytes = info.size();
                e.fileName = name;
                e.cachedAtMs = modifiedMs;
                m_table.put(e);
                ++taken;
                continue;
            }
            const QString heldPath = fileFor(*held);
            const bool better = held->kind != kind
                ? kind == CacheKind::full
                : modifiedMs > QFileInfo(heldPath).lastModified().toMSecsSinceEpoch();
            if (!better) {
                QFile::remove(path);
                continue;
            }
            CacheEntry e = *held;
            e.kind = kind;
            e.bytes = info.size();
            e.fileName = name;
            e.cachedAtMs = modifiedMs;
            m_recentPaths.removeIf([&](const auto &p) { return p.first == id; });
            m_table.put(e);
            QFile::remove(heldPath);
            ++replaced;
        }
    }
    if (taken + replaced > 0)
        qCInfo(lcCache).noquote() << QStringLiteral("Took %1 complete cached files the index did not name yet into it (%2 of them in place of an older copy)")
                                         .arg(taken + replaced)
                                         .arg(replaced);
    const QDir rootDir(m_root);
    const QString kept = QFileInfo(CacheIndexRecovery::damagedPath(indexPath())).fileName();
    for (const QString &name : rootDir.entryList({QStringLiteral("index.json.*")}, QDir::Files | QDir::Hidden))
        if (name != kept)
            QFile::remove(rootDir.filePath(name));
}

