/*
 * Runs one GET from request to outcome, driven by the signals of the reply and two timers.
 * `onHead` judges the status, lets `m_fileAtHead` name the file and opens it; `onData` then checks
 * each piece and writes it; `onFinished` closes the file. Any step can end the download early
 * through `fail`. `m_done` is set by whichever ending comes first, and later signals return on it.
 * Both endings meet in `deliverNow`, which queues the completion of `result`.
 */
#include "domain/cache/stream_download.h"

#include "domain/cache/smart_cache.h"
#include "platform/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// A head time-out of 0 selects the cache's default, and the same path is given for whatever status
// below 400 arrives.
StreamDownload::StreamDownload(const QUrl &url, const QString &path, qint64 maxBytes)
    : StreamDownload(url, Options{maxBytes, 0, true, [path](int, const auto &) { return path; }})
{
}

StreamDownload::StreamDownload(const QUrl &url, Options options)
    : m_maxBytes(options.maxBytes), m_fileAtHead(std::move(options.fileAtHead)), m_followRedirects(options.followRedirects)
{
    const qint64 headTimeoutMs = options.headTimeoutMs > 0 ? options.headTimeoutMs : SmartCache::kHeadTimeoutMs;
    m_network = new NetworkAccess(this);
    // `m_reply` is used up to the destructor, so the client must not delete it once it has
    // finished.
    m_network->setAutoDeleteReplies(false);
    // Zero turns off Qt's own transfer time-out; the head timer and then the idle timer take its
    // place.
    m_network->setTransferTimeout(0);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("User-Agent", SmartCache::kUserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_network->get(request);
    m_reply->setParent(this);
    // The body goes to disk as it comes; at most this much waits in memory.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this]() { onHead(); });
    connect(m_reply, &QNetworkReply::readyRead, this, [this]() { onData(); });
    connect(m_reply, &QNetworkReply::finished, this, [this]() { onFinished(); });
    // Covers only the wait for the head; `onHead` cancels it. The text uses whole seconds, so a
    // limit of 1500 ms reads "1 s".
    m_headTimer = Scheduler::instance().singleShot(headTimeoutMs, [this, headTimeoutMs]() {
        if (!m_headSeen) {
            m_timedOut = true;
            fail(QStringLiteral("TimeoutException: no response within %1 s").arg(headTimeoutMs / 1000));
        }
    });
}

StreamDownload::~StreamDownload()
{
    m_headTimer.cancel();
    m_idleTimer.cancel();
    if (m_reply) {
        // `abort()` emits `finished`, so the slots are disconnected first; otherwise `onFinished`
        // would run during destruction.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QString StreamDownload::sizeText(qint64 bytes)
{
    const struct {
        qint64 unit;
        const char *name;
    } units[] = {{qint64(1) << 30, "GiB"}, {qint64(1) << 20, "MiB"}, {qint64(1) << 10, "KiB"}};
    // Largest unit first, so the first one that fits wins: 33554432 gives "32 MiB", while 1536 is
    // no whole number of KiB and gives "1.5 KiB". Below 1024 the loop falls through to plain
    // bytes.
    for (const auto &u : units) {
        if (bytes >= u.unit && bytes % u.unit == 0)
            return QStringLiteral("%1 %2").arg(bytes / u.unit).arg(QLatin1String(u.name));
        if (bytes >= u.unit)
            return QStringLiteral("%1 %2").arg(QString::number(double(bytes) / double(u.unit), 'f', 1), QLatin1String(u.name));
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

void StreamDownload::onHead()
{
    // Can be called several times, by `metaDataChanged` and by `onData`; `m_headSeen` lets the
    // final head be handled once.
    if (m_done || m_headSeen)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return; // not the head of an HTTP reply yet
    // A redirect is followed by the client; wait for the final head.
    const int code = status.toInt();
    // While following, a 302 with a target is only a step on the way. A 3xx without one, such as
    // 304, counts as the final head.
    if (m_followRedirects && code >= 300 && code < 400 && m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
        return;
    m_headSeen = true;
    m_headTimer.cancel();
    m_status = code;
    // Kept before the checks below, so that a refused download still reports its status and
    // headers.
    m_headers = m_reply->rawHeaderPairs();
    if (code >= 400) {
        fail(QStringLiteral("HTTP %1").arg(code));
        return;
    }
    const QString path = m_fileAtHead ? m_fileAtHead(code, m_headers) : QString();
    if (path.isEmpty()) {
        fail(QStringLiteral("HTTP %1 refused").arg(code));
        return;
    }
    // A body announced as larger than the limit is not started at all.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A body without an announced length passes here; `onData` then enforces the limit as the
    // bytes arrive.
    if (length.isValid() && length.toLongLong() > m_maxBytes) {
        failTooLong();
        return;
    }
    m_file.setFileName(path);
    // Truncating drops what the file held before. Unbuffered, a failed write shows at the write
    // itself and not later.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail(m_file.errorString());
        return;
    }
    // Must be set before the idle timer is armed, since the timer measures from it.
    m_lastProgressMs = Scheduler::instance().nowMs();
    armIdle(SmartCache::kBodyIdleTimeoutMs);
}

// The timer is not restarted for each piece of data. When it fires, it works out how long nothing
// has come and waits for the rest: with a limit of 30 s and data last seen 10 s ago, it arms again
// for 20 s.
void StreamDownload::armIdle(qint64 ms)
{
    m_idleTimer = Scheduler::instance().singleShot(ms, [this]() {
        const qint64 idle = Scheduler::instance().nowMs() - m_lastProgressMs;
        if (idle >= SmartCache::kBodyIdleTimeoutMs)
            fail(QStringLiteral("TimeoutException: the download stalled"));
        else
            armIdle(SmartCache::kBodyIdleTimeoutMs - idle);
    });
}

void StreamDownload::onData()
{
    if (m_done)
        return;
    // Data can be signalled before a head was accepted. Until there is one, no file is open and
    // the bytes stay in the reply.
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
        // Reads may be short, so the start of the body is gathered until it is long enough to
        // judge. Whole reads are appended, so `m_head` can end up longer than the signature.
        if (m_head.size() < SmartCache::kSignatureBytes) {
            m_head.append(m_buffer.constData(), n);
            if (m_head.size() >= SmartCache::kSignatureBytes && !SmartCache::looksLikeAudioBytes(m_head)) {
                m_notAudio = true;
                fail(QStringLiteral("Non-audio stream"));
                return;
            }
        }
        // Written as a subtraction so that the sum cannot overflow. With a limit of 100 and 90
        // written, 10 more bytes pass; 11 fail and none of them are written.
        if (n > m_maxBytes - m_bytes) {
            failTooLong();
            return;
        }
        if (m_file.write(m_buffer.constData(), n) != n) {
            fail(m_file.errorString());
            return;
        }
        m_bytes += n;
    }
    m_lastProgressMs = Scheduler::instance().nowMs();
}

void StreamDownload::onFinished()
{
    if (m_done)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    // Bytes may still wait in the reply when it finishes. Reading them can itself fail the
    // download, hence the second look at `m_done`.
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
    Outcome out;
    out.ok = true;
    out.bytes = m_bytes;
    out.head = m_head;
    deliver(out);
}

void StreamDownload::failTooLong()
{
    fail(QStringLiteral("The audio is larger than the cache can hold (%1); the download was stopped").arg(sizeText(m_maxBytes)));
}

void StreamDownload::fail(const QString &reason)
{
    if (m_done)
        return;
    // Set before anything else, so that no later event can deliver a second outcome. The partial
    // file stays on disk, and `bytes` tells how much was written.
    m_done = true;
    m_headTimer.cancel();
    m_idleTimer.cancel();
    // The reply is aborted when the download goes (right after the waiting
    // coroutine resumes), not inside one of its own signals.
    m_reply->disconnect(this);
    if (m_file.isOpen())
        m_file.close();
    Outcome out;
    out.error = reason;
    out.bytes = m_bytes;
    deliverNow(out);
}

void StreamDownload::deliver(const Outcome &out)
{
    m_done = true;
    m_headTimer.cancel();
    m_idleTimer.cancel();
    deliverNow(out);
}

void StreamDownload::deliverNow(Outcome out)
{
    out.status = m_status;
    out.headers = m_headers;
    out.path = m_file.fileName();
    out.timedOut = m_timedOut;
    out.notAudio = m_notAudio;
    // The queued call holds its own copies of the completer and the outcome. It is bound to this
    // object, so Qt drops it if the download is destroyed first.
    Completer<Outcome> done = result;
    QMetaObject::invokeMethod(this, [done, out]() mutable { done.complete(out); }, Qt::QueuedConnection);
}
