/*
 * Finds lyrics for a media item, first in sidecar files and then online, and subtitles in sidecar
 * files. loadLyrics falls through to fetchLrclib, which makes one or two requests by way of get;
 * get turns a Qt reply, a time-out and a size limit into a single awaited result or an exception.
 * The service may be destroyed while a coroutine is suspended, so those that use members after an
 * await keep a copy of m_alive and test it first.
 */
#include "domain/local/local_media_enrichment.h"

#include "domain/local/sidecar_files.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/network_access.h"
#include "platform/worker_task.h"
#include "platform/scheduler.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <functional>

namespace {
QString normalizeBase(const QString &raw)
{
    QString base = raw.trimmed();
    // The request paths begin with a slash, so one left here would be doubled.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Whether a reply that has a status failed in transit (a connection lost in
// the middle of the body) rather than with the status itself.
bool failedInTransit(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    // Qt numbers connection and proxy errors below ContentAccessDenied, and errors that stand for
    // HTTP statuses from there on. A 404 (ContentNotFoundError) thus gives false, and its status
    // reaches the caller. ProtocolFailure lies higher but also means a broken exchange.
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
}

JsonValue parseBody(const QByteArray &body)
{
    std::optional<JsonValue> value = Json::parse(body, LocalMediaEnrichment::kMaxReplyBytes);
    if (!value)
        throw FormatError(QStringLiteral("The lyrics service sent no valid JSON"));
    return *value;
}
} // namespace

QString LocalMediaEnrichment::defaultLrclibBase()
{
    const QString given = qEnvironmentVariable("CLM_LRCLIB_BASE").trimmed();
    // An unset, empty or blank variable selects the public base.
    return given.isEmpty() ? QString::fromLatin1(kPublicLrclibBase) : given;
}

LocalMediaEnrichment::LocalMediaEnrichment(QString lrclibBase)
    : m_base(normalizeBase(lrclibBase)), m_network(std::make_unique<NetworkAccess>())
{
    // get disposes of each reply itself, after reading it.
    m_network->setAutoDeleteReplies(false);
    // Time-outs come from the scheduler, so tests can drive them.
    m_network->setTransferTimeout(0);
}

// Suspended coroutines hold their own copy of the flag, which outlives this object; on resuming
// they read false and leave the members alone.
LocalMediaEnrichment::~LocalMediaEnrichment()
{
    *m_alive = false;
}

QUrl LocalMediaEnrichment::lrclibUrl(const QString &path, const Query &query) const
{
    QUrl url(m_base + path);
    // Encoded here: QUrlQuery would leave "+" as it is and the server would
    // read a space ("C++" as a title).
    QByteArray encoded;
    for (const auto &[name, value] : query) {
        if (!encoded.isEmpty())
            encoded.append('&');
        // C++ becomes C%2B%2B here, and an & in a title becomes %26 instead of starting a new
        // field.
        encoded.append(QUrl::toPercentEncoding(name)).append('=').append(QUrl::toPercentEncoding(value));
    }
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

// Returns an answer that arrived whole whatever its HTTP status, also 404 or 500; judging the
// status is the caller's part. A time-out, an oversized body, a lost connection or a vanished
// reply throws.
QCoro::Task<LocalMediaEnrichment::Reply> LocalMediaEnrichment::get(QString path, Query query)
{
    QNetworkRequest request(lrclibUrl(path, query));
    request.setRawHeader("User-Agent", kUserAgent);
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The reply can be deleted while this coroutine waits; the QPointer then reads as null.
    QPointer<QNetworkReply> reply = m_network->get(request);

    enum class End { none, finished, timedOut, tooLarge, gone };
    // Shared, because the signal connections and the timer each hold a copy of finish and may run
    // after this frame is gone.
    auto end = std::make_shared<End>(End::none);
    Completer<> done;
    auto finish = [reply, end, done](End why) mutable {
        // The first event decides; later ones, such as the destroyed signal after a normal end,
        // change nothing.
        if (*end != End::none)
            return;
        *end = why;
        if ((why == End::timedOut || why == End::tooLarge) && reply) {
            // Disconnected first, because abort() itself emits finished.
            reply->disconnect();
            reply->abort();
        }
        done.complete();
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, [finish]() mutable { finish(End::finished); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [finish](qint64 received, qint64) mutable {
        // Counts what has arrived, so the limit also holds when the server announced no length.
        if (received > kMaxReplyBytes)
            finish(End::tooLarge);
    });
    // The client that owns the reply may go away with this service.
    QObject::connect(reply, &QObject::destroyed, [finish]() mutable { finish(End::gone); });
    Timer limit = Scheduler::instance().singleShot(kRequestTimeoutMs, [finish]() mutable { finish(End::timedOut); });
    co_await done.future();
    limit.cancel();

    // The second test covers a reply deleted between the completion and this line.
    if (*end == End::gone || !reply)
        throw NetworkError(QStringLiteral("The lyrics request was dropped"));
    // Disposes of the reply on each way out below, throws included. It uses deleteLater because
    // this code may be running inside one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply.data(), [](QNetworkReply *r) { r->deleteLater(); });
    if (*end == End::timedOut)
        throw TimeoutError(QStringLiteral("The lyrics service did not answer within %1 s").arg(kRequestTimeoutMs / 1000));
    if (*end == End::tooLarge)
        throw PlainError(QStringLiteral("The lyrics service's reply is too large"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came; the second test catches a body cut short after a
    // status such as 200.
    if (!status.isValid() || failedInTransit(reply->error()))
        throw NetworkError(reply->errorString());
    Reply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    co_return out;
}

// Asks for the exact record first and, only on a 404, searches and takes the first hit. Another
// status of 400 or more gives no result without a search. Failures of either request are logged
// and come back as none.
QCoro::Task<std::optional<LyricsResult>> LocalMediaEnrichment::fetchLrclib(std::optional<QString> artist, QString title,
                                                                           std::optional<qint64> durationSec)
{
    auto alive = m_alive;
    const bool hasArtist = artist && !artist->isEmpty();
    Query query{{QStringLiteral("track_name"), title}};
    if (hasArtist)
        query.append({QStringLiteral("artist_name"), *artist});
    // A zero or negative duration is left out, so the lookup goes by names alone.
    if (durationSec && *durationSec > 0)
        query.append({QStringLiteral("duration"), QString::number(*durationSec)});

    // (Arguments of an awaited call are built beforehand: GCC 12 cannot
    // build string literals inside a co_await expression.)
    const QString getPath = QStringLiteral("/api/get");
    const QString searchPath = QStringLiteral("/api/search");
    std::optional<LyricsResult> result;
    try {
        const Reply got = co_await get(getPath, query);
        // The second request needs m_base and m_network, so it is made only while the service
        // exists.
        if (got.status == 404 && *alive) {
            // An empty artist adds nothing to the search but a leading blank.
            const Query search{{QStringLiteral("q"), hasArtist ? *artist + QLatin1Char(' ') + title : title}};
            const Reply found = co_await get(searchPath, search);
            if (found.status < 400) {
                const JsonValue value = parseBody(found.body);
                if (!value.isArray())
                    throw TypeError(QStringLiteral("The lyrics search did not answer with a list"));
                const JsonList records = value.toArray();
                // An empty list is an ordinary miss: result stays unset and nothing is logged.
                if (!records.isEmpty()) {
                    if (!records.at(0).isMap())
                        throw TypeError(QStringLiteral("The first lyrics record is not an object"));
                    result = LyricsResult::fromLrclibRecord(records.at(0).toMap(), QStringLiteral("lrclib-search"));
                }
            }
        } else if (got.status < 400) {
            const JsonValue value = parseBody(got.body);
            if (!value.isMap())
                throw TypeError(QStringLiteral("The lyrics record is not an object"));
            result = LyricsResult::fromLrclibRecord(value.toMap(), QStringLiteral("lrclib"));
        }
    } catch (...) {
        logSetAside(lcLocal, "Looking lyrics up on LRCLIB");
        result.reset();
    }
    co_return result;
}

QCoro::Task<std::optional<LyricsResult>> LocalMediaEnrichment::loadLyrics(LocalMediaItem item)
{
    auto alive = m_alive;
    if (!item.isNetwork()) {
        const QString path = item.path;
        std::function<std::optional<LyricsResult>()> work = [path]() { return SidecarFiles::findLyrics(path); };
        std::optional<LyricsResult> sidecar;
        try {
            sidecar = co_await runOnWorker(*QThreadPool::globalInstance(), std::move(work));
        } catch (...) {
            // A sidecar that cannot be read counts as none, so the online lookup still gets its
            // turn.
            logSetAside(lcLocal, "Reading sidecar lyrics");
        }
        // fetchLrclib reads members as soon as it starts, so it must not be called once the
        // service has gone.
        if (!*alive)
            co_return std::nullopt;
        if (sidecar)
            co_return sidecar;
    }
    std::optional<LyricsResult> online = co_await fetchLrclib(item.artist, item.title, std::nullopt);
    co_return online;
}

// Uses no member, so it needs no m_alive test after the await. Unlike loadLyrics it catches
// nothing: what the await throws goes on to the caller.
QCoro::Task<std::optional<SubtitleResult>> LocalMediaEnrichment::loadLocalSubtitle(LocalMediaItem item)
{
    if (item.isNetwork())
        co_return std::nullopt;
    const QString path = item.path;
    std::function<std::optional<SubtitleResult>()> work = [path]() { return SidecarFiles::findSubtitle(path); };
    std::optional<SubtitleResult> found = co_await runOnWorker(*QThreadPool::globalInstance(), std::move(work));
    co_return found;
}

QCoro::Task<std::optional<SubtitleResult>> LocalMediaEnrichment::downloadOpenSubtitles(LocalMediaItem item)
{
    Q_UNUSED(item);
    co_return std::nullopt;
}
