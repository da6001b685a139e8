#include "domain/cache/smart_cache.h"

#include "domain/cache/cache_index_reader.h"
#include "platform/atomic_file.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/platform_dirs.h"
#include "platform/scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <memory>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
const QString kFavorite = QStringLiteral("favorite");
const QString kPartSuffix = QStringLiteral(".part");

// A file name that stays inside its folder: not empty, no separators, no
// "." or "..", no control characters.
bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The outcome of one streamed download.
struct StreamOutcome {
    bool ok = false;
    qint64 bytes = 0;
    QByteArray head;
    QString error;
};

// Streams one GET to a file as the body arrives. It owns its own HTTP client,
// which goes with it. The result is delivered from the event loop, never from
// inside a signal of the reply, so the waiting coroutine may delete the job.
class StreamJob : public QObject {
public:
    StreamJob(const QUrl &url, const QString &path) : m_file(path)
    {
        m_network = new QNetworkAccessManager(this);
        m_network->setAutoDeleteReplies(false);
        m_network->setTransferTimeout(0);
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "*/*");
        request.setRawHeader("User-Agent", SmartCache::kUserAgent);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        m_reply = m_network->get(request);
        m_reply->setParent(this);
        // The body goes to disk as it comes; at most this much waits in memory.
        m_reply->setReadBufferSize(kReadBufferBytes);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this]() { onHead(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this]() { onData(); });
        connect(m_reply, &QNetworkReply::finished, this, [this]() { onFinished(); });
        m_headTimer = Scheduler::instance().singleShot(SmartCache::kHeadTimeoutMs, [this]() {
            if (!m_headSeen)
                fail(QStringLiteral("TimeoutException: no response within %1 s").arg(SmartCache::kHeadTimeoutMs / 1000));
        });
    }

    ~StreamJob() override
    {
        m_headTimer.cancel();
        m_idleTimer.cancel();
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
        }
    }

    Completer<StreamOutcome> result;

private:
    void onHead()
    {
        if (m_done || m_headSeen)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return; // not the head of an HTTP reply yet
        // A redirect is followed by the client; wait for the final head.
        const int code = status.toInt();
        if (code >= 300 && code < 400 && m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return;
        m_headSeen = true;
        m_headTimer.cancel();
        if (code >= 400) {
            fail(QStringLiteral("HTTP %1").arg(code));
            return;
        }
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fail(m_file.errorString());
            return;
        }
        m_lastProgressMs = Scheduler::instance().nowMs();
        armIdle(SmartCache::kBodyIdleTimeoutMs);
    }

    void armIdle(qint64 ms)
    {
        m_idleTimer = Scheduler::instance().singleShot(ms, [this]() {
            const qint64 idle = Scheduler::instance().nowMs() - m_lastProgressMs;
            if (idle >= SmartCache::kBodyIdleTimeoutMs)
                fail(QStringLiteral("TimeoutException: the download stalled"));
            else
                armIdle(SmartCache::kBodyIdleTimeoutMs - idle);
        });
    }

    void onData()
    {
        if (m_done)
            return;
        if (!m_headSeen) {
            onHead();
            if (m_done || !m_headSeen)
                return;
        }
        if (m_buffer.isEmpty())
            m_buffer.resize(kChunkBytes);
        while (!m_done && m_reply->bytesAvailable() > 0) {
            const qint64 n = m_reply->read(m_buffer.data(), m_buffer.size());
            if (n <= 0)
                break;
            if (m_head.size() < SmartCache::kSignatureBytes) {
                m_head.append(m_buffer.constData(), n);
                if (m_head.size() >= SmartCache::kSignatureBytes && !SmartCache::looksLikeAudioBytes(m_head)) {
                    fail(QStringLiteral("Non-audio stream"));
                    return;
                }
            }
            if (m_file.write(m_buffer.constData(), n) != n) {
                fail(m_file.errorString());
                return;
            }
            m_bytes += n;
        }
        m_lastProgressMs = Scheduler::instance().nowMs();
    }

    void onFinished()
    {
        if (m_done)
            return;
        if (m_reply->error() != QNetworkReply::NoError) {
            fail(m_reply->errorString());
            return;
        }
        onData();
        if (m_done)
            return;
        if (!m_headSeen) {
            fail(QStringLiteral("no response"));
            return;
        }
        m_file.close();
        if (m_file.error() != QFileDevice::NoError) {
            fail(m_file.errorString());
            return;
        }
        StreamOutcome out;
        out.ok = true;
        out.bytes = m_bytes;
        out.head = m_head;
        deliver(out);
    }

    void fail(const QString &reason)
    {
        if (m_done)
            return;
        m_done = true;
        m_headTimer.cancel();
        m_idleTimer.cancel();
        // The reply is aborted when the job goes (right after the waiting
        // download resumes), not inside one of its own signals.
        m_reply->disconnect(this);
        if (m_file.isOpen())
            m_file.close();
        StreamOutcome out;
        out.error = reason;
        out.bytes = m_bytes;
        deliverNow(out);
    }

    void deliver(const StreamOutcome &out)
    {
        m_done = true;
        m_headTimer.cancel();
        m_idleTimer.cancel();
        deliverNow(out);
    }

    void deliverNow(const StreamOutcome &out)
    {
        Completer<StreamOutcome> done = result;
        QMetaObject::invokeMethod(this, [done, out]() mutable { done.complete(out); }, Qt::QueuedConnection);
    }

    static constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;
    static constexpr qint64 kChunkBytes = 1024 * 1024;

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QFile m_file;
    QByteArray m_buffer; // one chunk, reused
    QByteArray m_head;
    qint64 m_bytes = 0;
    qint64 m_lastProgressMs = 0;
    bool m_headSeen = false;
    bool m_done = false;
    Timer m_headTimer;
    Timer m_idleTimer;
};

struct WholeReply {
    int status = 0;
    QByteArray body;
};

// GET with the client's default headers only; the whole reply must arrive
// within `timeoutMs` and stay within `maxBytes`.
QCoro::Task<WholeReply> fetchWhole(QUrl url, qint64 timeoutMs, qint64 maxBytes)
{
    auto *network = new QNetworkAccessManager();
    network->setAutoDeleteReplies(false);
    network->setTransferTimeout(0);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    reply->setParent(network);

    enum class End { none, finished, timedOut, tooLarge };
    auto end = std::make_shared<End>(End::none);
    Completer<> done;
    auto finish = [reply, end, done](End why) mutable {
        if (*end != End::none)
            return;
        *end = why;
        if (why != End::finished) {
            reply->disconnect();
            reply->abort();
        }
        QMetaObject::invokeMethod(reply->manager(), [done]() mutable { done.complete(); }, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, [finish]() mutable { finish(End::finished); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [finish, maxBytes](qint64 received, qint64 total) mutable {
        if (received > maxBytes || total > maxBytes)
            finish(End::tooLarge);
    });
    Timer limit = Scheduler::instance().singleShot(timeoutMs, [finish]() mutable { finish(End::timedOut); });
    co_await done.future();
    limit.cancel();

    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> owner(network, [](QNetworkAccessManager *n) { n->deleteLater(); });
    if (*end == End::timedOut)
        throw TimeoutError(QStringLiteral("No complete reply within %1 s").arg(timeoutMs / 1000));
    if (*end == End::tooLarge)
        throw PlainError(QStringLiteral("The reply is too large"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && (!status.isValid() || reply->error() < QNetworkReply::ContentAccessDenied))
        throw NetworkError(reply->errorString());
    if (!status.isValid())
        throw NetworkError(QStringLiteral("No HTTP reply"));
    WholeReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    co_return out;
}

// Finds the end of the JSON object that starts at `begin` ('{'), minding
// strings; -1 when the text ends first.
qsizetype objectEnd(const QByteArray &text, qsizetype begin)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = begin; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
} // namespace

// The plain files in `dir` (no folders, no links). One pass over the folder,
// without a status call or a string per file: a cache folder can hold tens
// of thousands.
SmartCache::FolderNames SmartCache::_listFiles(const QString &dir)
{
    FolderNames out;
    QList<QPair<qsizetype, qsizetype>> spans;
    const QByteArray path = QFile::encodeName(dir);
    if (DIR *d = ::opendir(path.constData())) {
        while (const dirent *e = ::readdir(d)) {
            bool regular = e->d_type == DT_REG;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                regular = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            }
            if (!regular)
                continue;
            const qsizetype length = qsizetype(std::strlen(e->d_name));
            spans.append(qMakePair(out.blob.size(), length));
            out.blob.append(e->d_name, length);
        }
        ::closedir(d);
    }
    // The views are taken once the blob no longer grows.
    out.names.reserve(spans.size());
    for (const auto &[offset, length] : spans)
        out.names.insert(QByteArrayView(out.blob.constData() + offset, length));
    return out;
}

bool SmartCache::FolderNames::contains(const QString &name) const
{
    QVarLengthArray<char, 128> ascii;
    for (QChar c : name) {
        if (c.unicode() >= 0x80)
            return names.contains(QByteArrayView(QFile::encodeName(name)));
        ascii.append(char(c.unicode()));
    }
    return names.contains(QByteArrayView(ascii.constData(), ascii.size()));
}

SmartCache::SmartCache() = default;

SmartCache::~SmartCache() = default;

QString SmartCache::indexPath() const { return m_root.isEmpty() ? QString() : m_root + QStringLiteral("/index.json"); }

QString SmartCache::_dirFor(CacheKind kind) const { return m_root + QLatin1Char('/') + cacheKindName(kind); }

void SmartCache::_checkReady() const
{
    if (m_root.isEmpty())
        throw StateError(QStringLiteral("The audio cache is not initialised"));
}

// ---- the ordered entry map ----

void SmartCache::_put(const CacheEntry &e)
{
    m_entryJson.remove(e.id);
    auto it = m_entries.find(e.id);
    if (it != m_entries.end()) {
        m_usedBytes -= it->bytes;
        *it = e;
    } else {
        m_places.insert(e.id, m_order.size());
        m_order.append(Slot{e.id, true});
        m_entries.insert(e.id, e);
    }
    m_usedBytes += e.bytes;
}

void SmartCache::_erase(qint64 id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_entryJson.remove(id);
    m_usedBytes -= it->bytes;
    m_entries.erase(it);
    m_order[m_places.take(id)].alive = false;
    // Compact once half the slots are dead.
    if (++m_deadSlots > 64 && m_deadSlots * 2 > m_order.size()) {
        m_order.removeIf([](const Slot &slot) { return !slot.alive; });
        for (qsizetype i = 0; i < m_order.size(); ++i)
            m_places[m_order[i].id] = i;
        m_deadSlots = 0;
    }
}

QList<CacheEntry> SmartCache::entries() const
{
    QList<CacheEntry> out;
    out.reserve(m_entries.size());
    for (const Slot &slot : m_order)
        if (slot.alive)
            out.append(m_entries.value(slot.id));
    return out;
}

QList<qint64> SmartCache::ids() const
{
    QList<qint64> out;
    out.reserve(m_entries.size());
    for (const Slot &slot : m_order)
        if (slot.alive)
            out.append(slot.id);
    return out;
}

std::optional<CacheEntry> SmartCache::entry(qint64 id) const
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return std::nullopt;
    return *it;
}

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
    const IndexLoad loaded = _loadIndex();
    _removeOrphans(loaded);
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
        _erase(victim.id);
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
    _put(intro);
}

QCoro::Task<> SmartCache::enforceBudget()
{
    {
        auto lock = co_await m_budgetLock.lock();
        if (m_usedBytes > m_budgetBytes && !m_entries.isEmpty()) {
            // Demoting one entry leaves the order of the others unchanged, so
            // one sort per phase gives the same victims as a sort per round.
            QList<CacheEntry> fulls;
            for (const Slot &slot : m_order) {
                if (!slot.alive)
                    continue;
                const CacheEntry &e = m_entries[slot.id];
                if (e.kind == CacheKind::full && !m_pinned.contains(slot.id))
                    fulls.append(e);
            }
            std::stable_sort(fulls.begin(), fulls.end(), [](const CacheEntry &a, const CacheEntry &b) {
                if (a.evictionRank() != b.evictionRank())
                    return a.evictionRank() < b.evictionRank();
                if (a.listenCount != b.listenCount)
                    return a.listenCount < b.listenCount;
                return a.lastPlayedMs < b.lastPlayedMs;
            });
            for (const CacheEntry &victim : fulls) {
                if (m_usedBytes <= m_budgetBytes)
                    break;
                _demote(victim);
            }
            if (m_usedBytes > m_budgetBytes) {
                QList<CacheEntry> intros;
                for (const Slot &slot : m_order) {
                    if (!slot.alive)
                        continue;
                    const CacheEntry &e = m_entries[slot.id];
                    if (e.kind == CacheKind::intro && !m_pinned.contains(slot.id))
                        intros.append(e);
                }
                std::stable_sort(intros.begin(), intros.end(),
                                 [](const CacheEntry &a, const CacheEntry &b) { return a.lastPlayedMs < b.lastPlayedMs; });
                for (const CacheEntry &victim : intros) {
                    if (m_usedBytes <= m_budgetBytes)
                        break;
                    QFile::remove(fileFor(victim));
                    m_recentPaths.removeIf([&](const auto &p) { return p.first == victim.id; });
                    _erase(victim.id);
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
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return std::nullopt;
    const QString path = fileFor(*it);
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
    if (auto it = m_entries.constFind(track.id); it != m_entries.constEnd() && it->kind == CacheKind::full) {
        CacheEntry existing = *it;
        if (source == kFavorite && existing.source != kFavorite) {
            existing.source = kFavorite;
            _put(existing);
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

    StreamOutcome out;
    bool placed = false;
    try {
        auto *job = new StreamJob(requestUrl, part);
        out = co_await job->result.future();
        job->deleteLater(); // closes the download's HTTP client
        if (out.ok && out.bytes >= kMinFullBytes && looksLikeAudioBytes(out.head)) {
            if (QFileInfo::exists(target))
                QFile::remove(target);
            placed = QFile::rename(part, target);
        }
    } catch (...) {
        placed = false;
    }
    if (!placed) {
        QFile::remove(part);
        co_return std::nullopt;
    }
    slot.release();
    co_return co_await _commitFile(out.bytes, target, CacheKind::full, source, track);
}

QCoro::Task<std::optional<CacheEntry>> SmartCache::cacheIntro(Track track, QString url)
{
    _checkReady();
    const QUrl requestUrl(url);
    if (!isHttpUrl(requestUrl))
        throw PlainError(QStringLiteral("Not an HTTP URL: %1").arg(url));
    const WholeReply reply = co_await fetchWhole(requestUrl, kIntroTimeoutMs, kMaxIntroBytes);
    if (reply.status >= 400)
        co_return std::nullopt;
    co_return co_await putBytes(reply.body, CacheKind::intro, QStringLiteral("download"), track);
}

QCoro::Task<CacheEntry> SmartCache::putBytes(QByteArray bytes, CacheKind kind, QString source, Track track)
{
    _checkReady();
    if (!looksLikeAudioBytes(bytes))
        throw StateError(QStringLiteral("Refusing to cache non-audio payload for track %1").arg(track.id));
    const QString file = _dirFor(kind) + QLatin1Char('/') + QString::number(track.id) + _extFromUrl(track.audioUrl);
    AtomicFile::write(file, bytes);
    co_return co_await _commitFile(bytes.size(), file, kind, source, track);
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
    _put(e);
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
    _erase(id);
    QFile::remove(fileFor(*e));
    co_await _saveIndex();
}

QCoro::Task<int> SmartCache::clearAll(bool keepFavorites)
{
    int removed = 0;
    for (qint64 id : ids()) {
        const CacheEntry e = m_entries.value(id);
        if (keepFavorites && e.source == kFavorite)
            continue;
        if (m_pinned.contains(id))
            continue;
        m_recentPaths.removeIf([&](const auto &p) { return p.first == id; });
        _erase(id);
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
        if (id != 0)
            m_pinned.insert(id);
}

QCoro::Task<> SmartCache::recordPlay(qint64 id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        co_return;
    it->listenCount += 1;
    it->lastPlayedMs = Scheduler::instance().nowMs();
    m_entryJson.remove(id);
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
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const CacheEntry &e) { return e.source == QLatin1String("predicted"); }));
}

int SmartCache::favoriteCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const CacheEntry &e) { return e.source == kFavorite; }));
}

int SmartCache::recentCount() const
{
    const qint64 since = Scheduler::instance().nowMs() - kDayMs;
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [since](const CacheEntry &e) { return e.cachedAtMs >= since; }));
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
    // The document Json::write gives for {"budgetBytes", "hits", "misses",
    // "entries"}, put together from each entry's own text, which is kept
    // between saves until the entry changes.
    qsizetype total = 128;
    for (const Slot &slot : m_order) {
        if (!slot.alive)
            continue;
        auto text = m_entryJson.find(slot.id);
        if (text == m_entryJson.end())
            text = m_entryJson.insert(slot.id, Json::write(m_entries[slot.id].toJson()));
        total += text->size() + 1;
    }
    QByteArray &doc = m_saveBuffer;
    doc.resize(0);
    doc.reserve(total);
    doc.append("{\"budgetBytes\":").append(QByteArray::number(m_budgetBytes));
    doc.append(",\"hits\":").append(QByteArray::number(m_hits));
    doc.append(",\"misses\":").append(QByteArray::number(m_misses));
    doc.append(",\"entries\":[");
    bool first = true;
    for (const Slot &slot : m_order) {
        if (!slot.alive)
            continue;
        const QByteArray &text = m_entryJson[slot.id];
        if (!first)
            doc.append(',');
        first = false;
        doc.append(text);
    }
    doc.append("]}");
    AtomicFile::write(indexPath(), doc);
    m_savedUpTo = upTo;
}

SmartCache::IndexLoad SmartCache::_loadIndex()
{
    m_entries.clear();
    m_places.clear();
    m_order.clear();
    m_deadSlots = 0;
    m_entryJson.clear();
    m_indexText.clear();
    m_usedBytes = 0;
    m_hits = 0;
    m_misses = 0;

    IndexLoad disk;
    if (m_root.isEmpty()) {
        disk.readable = false;
        return disk;
    }
    disk.full = _listFiles(_dirFor(CacheKind::full));
    disk.intro = _listFiles(_dirFor(CacheKind::intro));

    // An entry is kept when it is well formed, its file name stays inside its
    // folder and its file is there.
    auto keep = [&](const CacheEntry &e, const QByteArray &text) {
        if (!isPlainFileName(e.fileName) || e.bytes < 0 || e.bytes > kMaxEntryCount || e.listenCount < 0 || e.listenCount > kMaxEntryCount)
            return;
        if (!(e.kind == CacheKind::full ? disk.full : disk.intro).contains(e.fileName))
            return;
        _put(e);
        if (!text.isEmpty())
            m_entryJson.insert(e.id, text);
    };
    auto keepValue = [&](const JsonValue &value) {
        if (!value.isMap())
            return;
        try {
            keep(CacheEntry::fromJson(value.toMap()), QByteArray());
        } catch (const AppError &) {
        }
    };
    auto readHeader = [&](const JsonMap &doc) {
        const JsonValue budget = doc.value(QStringLiteral("budgetBytes"));
        // The budget is never set below the minimum; a smaller one is damage.
        if (Json::isNumber(budget)) {
            const double b = budget.isInteger() ? double(budget.toInteger()) : budget.toDouble();
            if (b >= double(kMinBudgetMb * 1048576) && b < 9.2e18)
                m_budgetBytes = budget.isInteger() ? budget.toInteger() : qint64(b);
        }
        for (auto [key, target] : {std::pair{QStringLiteral("hits"), &m_hits}, std::pair{QStringLiteral("misses"), &m_misses}}) {
            // The counters never pass the trimming limit; larger ones are damage.
            const JsonValue v = doc.value(key);
            if (v.isInteger() && v.toInteger() >= 0)
                *target = qMin(v.toInteger(), kStatsLimit);
            else if (v.isDouble() && v.toDouble() >= 0 && v.toDouble() < 9.2e18)
                *target = qMin(qint64(v.toDouble()), kStatsLimit);
        }
    };

    bool readable = true;
    QFile file(indexPath());
    if (file.exists()) {
        QByteArray text;
        if (file.size() > kMaxIndexBytes || !file.open(QIODevice::ReadOnly)) {
            readable = false;
        } else {
            text = file.readAll();
            readable = file.error() == QFileDevice::NoError && text.size() <= kMaxIndexBytes;
        }
        if (readable) {
            // Entries whose text is already what a save writes keep it (as a
            // view into the document, which stays in memory).
            m_indexText = text;
            const qsizetype guess = text.size() / 256; // an entry takes about 300 bytes
            m_entries.reserve(guess);
            m_places.reserve(guess);
            m_order.reserve(guess);
            CacheIndexReader::Header fast;
            const bool wellFormed = CacheIndexReader::read(
                m_indexText.constData(), m_indexText.constData() + m_indexText.size(), fast,
                [&](std::optional<CacheEntry> entry, QByteArrayView canonical) {
                    if (entry)
                        keep(*entry, canonical.isEmpty() ? QByteArray() : QByteArray::fromRawData(canonical.data(), canonical.size()));
                });
            if (wellFormed) {
                JsonMap header;
                if (fast.budgetBytes)
                    header.insert(QStringLiteral("budgetBytes"), *fast.budgetBytes);
                if (fast.hits)
                    header.insert(QStringLiteral("hits"), *fast.hits);
                if (fast.misses)
                    header.insert(QStringLiteral("misses"), *fast.misses);
                readHeader(header);
            } else {
                m_entries.clear();
                m_places.clear();
                m_order.clear();
                m_deadSlots = 0;
                m_entryJson.clear();
                m_usedBytes = 0;
                m_indexText.clear();
                // A damaged document: take every entry that can still be read.
                const std::optional<JsonValue> doc = Json::parse(text, kMaxIndexBytes);
                if (doc && doc->isMap()) {
                    readHeader(doc->toMap());
                    const JsonValue list = doc->toMap().value(QStringLiteral("entries"));
                    if (list.isArray())
                        for (const JsonValue &item : list.toArray())
                            keepValue(item);
                } else {
                    const qsizetype key = text.indexOf("\"entries\"");
                    if (key >= 0) {
                        QByteArray head = text.left(key);
                        while (!head.isEmpty() && (isSpace(head.back()) || head.back() == ','))
                            head.chop(1);
                        if (const auto header = Json::parse(head + '}'); header && header->isMap())
                            readHeader(header->toMap());
                        qsizetype i = text.indexOf('[', key);
                        while (i >= 0 && ++i < text.size()) {
                            while (i < text.size() && (isSpace(text.at(i)) || text.at(i) == ','))
                                ++i;
                            if (i >= text.size() || text.at(i) != '{')
                                break;
                            const qsizetype end = objectEnd(text, i);
                            if (end < 0)
                                break;
                            if (const auto item = Json::parse(text.mid(i, end - i + 1)))
                                keepValue(*item);
                            i = end;
                        }
                    }
                }
            }
        }
    }
    disk.readable = readable;
    return disk;
}

void SmartCache::_removeOrphans(const IndexLoad &disk)
{
    // Files that no entry names are left-overs (interrupted downloads and
    // writes, entries lost with a damaged index): they go, so the budget
    // covers everything on disk. An index that could not be read at all
    // leaves the folder alone.
    if (!disk.readable)
        return;
    for (CacheKind kind : {CacheKind::full, CacheKind::intro}) {
        QSet<QString> named;
        named.reserve(m_entries.size());
        for (const CacheEntry &e : std::as_const(m_entries))
            if (e.kind == kind)
                named.insert(e.fileName);
        const QString dir = _dirFor(kind);
        for (QByteArrayView raw : (kind == CacheKind::full ? disk.full : disk.intro).names) {
            const QString name = QFile::decodeName(raw.toByteArray());
            if (!named.contains(name))
                QFile::remove(dir + QLatin1Char('/') + name);
        }
    }
    const QDir rootDir(m_root);
    for (const QString &name : rootDir.entryList({QStringLiteral("index.json.*")}, QDir::Files | QDir::Hidden))
        QFile::remove(rootDir.filePath(name));
}
