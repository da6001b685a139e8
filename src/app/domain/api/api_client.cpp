/*
 * Sends HTTP requests to the backend and turns the replies into JSON, text or exceptions. The JSON
 * calls go through _send, which may repeat an attempt; _attempt makes one exchange under a time
 * and a size limit, and the reply is then checked for completeness, unpacked and decoded. Small
 * bodies are handled where the coroutine runs, large ones on a small worker pool. Statuses from
 * 400 up become ApiException when a reply is decoded, while connection trouble is thrown earlier
 * as network, TLS or timeout errors. The functions at the end turn such errors into text for
 * people.
 */
#include "domain/api/api_client.h"

#include "domain/api/api_exception.h"
#include "domain/api/multipart_form.h"
#include "platform/completer.h"
#include "platform/json.h"
#include "platform/network_access.h"
#include "platform/preferences.h"
#include "platform/scheduler.h"
#include "platform/worker_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThreadPool>

#include <memory>

#include <zlib.h>

namespace {
// Set by the client's constructor, so that formatApiError can name the server without having a
// client at hand.
QString g_currentBase;

const QString kBaseKey = QStringLiteral("clm_api_base");

// Compression the client unpacks itself. Left to the network stack, a packed
// reply loses its Content-Length and a body cut off in transit reads as a
// complete one.
constexpr char kAcceptEncoding[] = "gzip, deflate";

QString normalize(const QString &raw)
{
    QString base = raw.trimmed();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Qt does not allow a reply to be deleted inside a slot of its own finished signal. Leaving the
// deletion to the event loop lets the owning coroutine end at any point, by return or by
// exception.
struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// Turns a reply that never got an HTTP status into the error a caller sees.
[[noreturn]] void throwTransportError(QNetworkReply *reply)
{
    // The phrases "Failed host lookup", "CERTIFICATE_VERIFY_FAILED" and "timed out" below are the
    // ones formatApiError searches for. Changing them here without changing them there loses the
    // friendly message.
    const QString reason = reply->errorString();
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        throw NetworkError(QStringLiteral("Failed host lookup: '%1'").arg(reply->url().host()));
    case QNetworkReply::SslHandshakeFailedError:
        throw TlsError(QStringLiteral("Handshake error in client (CERTIFICATE_VERIFY_FAILED: %1)").arg(reason));
    case QNetworkReply::TimeoutError:
        throw TimeoutError(QStringLiteral("The connection timed out"));
    default:
        throw NetworkError(reason);
    }
}

// Whether an error set on a reply that has an HTTP status comes from the
// connection (closed or reset mid-body, a broken stream) rather than from the
// status itself (4xx and 5xx set error() as well; those are read from the body).
bool failedInTransit(QNetworkReply::NetworkError error)
{
    // The redirect errors and ProtocolFailure need cases of their own because their numbers
    // mislead: the first two lie in the range of connection errors, though a status was received,
    // and the last lies above the content errors, though the stream broke.
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return false;
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        // Connection errors below 100, proxy errors below 200.
        return error < QNetworkReply::ContentAccessDenied;
    }
}

// Stops a reply once it has brought more than `limit`. Only the bytes that
// actually arrived count: an announced Content-Length, however large,
// reserves nothing.
void limitReplySize(QNetworkReply *reply, std::shared_ptr<bool> tooLarge, qint64 limit)
{
    // The flag is set before the abort, because abort() makes the reply finish and the waiting
    // coroutine then reads the flag to tell this from a lost connection. The bytes counted are
    // those received, still packed; the unpacked size is limited separately.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, limit](qint64 received, qint64) {
        if (received > limit && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
}

enum class Unpacked { Whole, CutOff, Damaged, TooLarge };

Unpacked inflateInto(const QByteArray &packed, int windowBits, QByteArray &out, qint64 limit)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return Unpacked::Damaged;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    char chunk[16384];
    int result = Z_OK;
    // The second try for headerless deflate passes the same array, so whatever the failed first
    // try wrote has to go.
    out.clear();
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        // Checked after every chunk, so a tiny body that unpacks to something huge is stopped at
        // most 16384 bytes past the limit, whatever size it would have reached.
        if (out.size() > limit) {
            inflateEnd(&stream);
            return Unpacked::TooLarge;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break; // every byte read and the stream not ended
    }
    inflateEnd(&stream);
    if (result == Z_STREAM_END)
        return Unpacked::Whole;
    return result == Z_OK || result == Z_BUF_ERROR ? Unpacked::CutOff : Unpacked::Damaged;
}

// Unpacks a gzip or deflate body of at most `limit` bytes; none when it
// unpacks to more. A stream that stops before its end is a reply cut off in
// transit; one that cannot be read arrived damaged.
std::optional<QByteArray> unpackWithin(const QByteArray &packed, bool deflate, qint64 limit)
{
    QByteArray out;
    // An empty body has no stream to read; inflating it would report a missing end and turn a
    // valid empty reply into a network failure.
    if (packed.isEmpty())
        return out;
    // 15 + 32: a zlib or a gzip header, whichever is there.
    Unpacked state = inflateInto(packed, 15 + 32, out, limit);
    if (state == Unpacked::Damaged && deflate)
        state = inflateInto(packed, -15, out, limit); // deflate sent without its zlib header
    switch (state) {
    case Unpacked::Whole:
        return out;
    case Unpacked::TooLarge:
        // No value means only "too large for this limit", which lets the caller try again with a
        // higher one. Cut off and damaged bodies throw instead, since a higher limit would not
        // help them.
        return std::nullopt;
    case Unpacked::CutOff:
        throw NetworkError(QStringLiteral("The connection closed before the whole reply arrived; the reply was cut off"));
    case Unpacked::Damaged:
        break;
    }
    throw NetworkError(QStringLiteral("The reply arrived damaged; the connection failed"));
}

// The workers that unpack and decode large reply bodies.
QThreadPool &decodePool()
{
    // Created on first use and owned by the application object, whose end destroys the pool; the
    // pool's destructor waits for jobs still running. Two threads bound how many large bodies are
    // processed at once.
    static QThreadPool *pool = []() {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// A finished reply whose body may still be packed.
struct FinishedReply {
    ApiClient::RawReply reply;
    // Zlib stands for a body with a header that names its format, gzip included. Only Deflate
    // allows the second try without a header.
    enum Packing { Plain, Zlib, Deflate } packing = Plain;
};

// The status, body and type of a finished reply. A reply whose connection
// failed after the status line, or whose body stopped short of its
// Content-Length, is a network failure and never an empty or partial success.
FinishedReply readFinishedReply(QNetworkReply *reply, const QByteArray &verb)
{
    // No status attribute means the server never answered with a status line, so there is no reply
    // to read and the transport error is all there is to report.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throwTransportError(reply);
    if (failedInTransit(reply->error())) {
        if (reply->error() == QNetworkReply::TimeoutError)
            throw TimeoutError(QStringLiteral("The connection timed out before the whole reply arrived"));
        throw NetworkError(QStringLiteral("The connection failed before the whole reply arrived; the reply was cut off (%1)")
                               .arg(reply->errorString()));
    }
    ApiClient::RawReply out;
    out.status = status.toInt();
    // All that arrived, in one read: reading a large body piece by piece
    // grows the array many times over.
    out.body = reply->read(reply->bytesAvailable());
    out.body += reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();

    // The body is still as it was sent (the client asks for compression
    // itself, so the network stack leaves it packed): its length is the one
    // the server announced.
    const bool bodyExpected = verb != "HEAD" && out.status != 204 && out.status != 304 && out.status >= 200;
    // A missing or unreadable Content-Length leaves this false and switches the length check off,
    // as with a chunked reply that announces no length.
    bool known = false;
    const qint64 declared = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    // 1000 bytes announced and 600 received is a failure. HEAD, 204 and 304 replies are exempt, as
    // they may announce a length without carrying a body.
    if (bodyExpected && known && declared > out.body.size())
        throw NetworkError(QStringLiteral("The connection closed before the whole reply arrived; the reply was cut off after %1 of %2 bytes")
                               .arg(out.body.size())
                               .arg(declared));
    // The header decides how the body is unpacked; a missing or unknown encoding leaves it marked
    // Plain and its bytes go on untouched.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    FinishedReply finished{std::move(out)};
    if (encoding == "gzip" || encoding == "x-gzip")
        finished.packing = FinishedReply::Zlib;
    else if (encoding == "deflate")
        finished.packing = FinishedReply::Deflate;
    return finished;
}

// The reply with its body unpacked, of at most `limit` bytes. A body that
// unpacks to more than a little is unpacked again on a worker: a few packed
// kilobytes may hold megabytes.
QCoro::Task<ApiClient::RawReply> unpacked(FinishedReply finished, qint64 limit)
{
    ApiClient::RawReply reply = std::move(finished.reply);
    if (finished.packing == FinishedReply::Plain)
        co_return reply;
    const bool deflate = finished.packing == FinishedReply::Deflate;
    // When the caller's limit is the smaller one, the inline try is also the final word and no
    // worker is used.
    const qint64 inlineLimit = qMin(limit, ApiClient::kInlineDecodeBytes);
    // The first try stops as soon as the output passes the inline limit, so the time spent on this
    // thread stays bounded even if the work must start over on a worker.
    std::optional<QByteArray> body = unpackWithin(reply.body, deflate, inlineLimit);
    if (!body && limit > inlineLimit) {
        // The job holds its own handle on the packed bytes and starts from their beginning;
        // nothing of the partial inline output is reused.
        std::function<std::optional<QByteArray>()> work = [packed = reply.body, deflate, limit]() {
            return unpackWithin(packed, deflate, limit);
        };
        body = co_await runOnWorker(decodePool(), std::move(work));
    }
    if (!body)
        throw ReplyTooLargeError(limit);
    reply.body = std::move(*body);
    co_return reply;
}
} // namespace

ApiClient::ApiClient(const QString &base, QObject *parent)
    : Observable(parent), m_base(normalize(base)), m_network(new NetworkAccess(this))
{
    // Each reply is owned by a unique_ptr with DeleteLater in the method that sent it. Automatic
    // deletion by the manager would give it a second owner.
    m_network->setAutoDeleteReplies(false);
    // Zero turns off the manager's own transfer timeout; the time limits are the timers in
    // _attempt and postMultipart.
    m_network->setTransferTimeout(0);
    g_currentBase = m_base;
}

ApiClient::~ApiClient() = default;

QString ApiClient::defaultBase() { return QStringLiteral(CLM_DEFAULT_API_BASE); }

// Before any client has been constructed the built-in default answers, normalized the same way as
// a client's base.
QString ApiClient::currentBase() { return g_currentBase.isEmpty() ? normalize(defaultBase()) : g_currentBase; }

QCoro::Task<QString> ApiClient::resolveInitialBase()
{
    // A base given for this run only (scripts/run points the app at the
    // development backend it started); the stored one stays as it is.
    const QString given = qEnvironmentVariable("CLM_API_BASE").trimmed();
    // Returned as given, apart from trimming; the constructor takes care of a trailing slash.
    if (!given.isEmpty())
        co_return given;
    auto &prefs = Preferences::instance();
    const std::optional<QString> stored = prefs.getString(kBaseKey);
    if (stored && !stored->isEmpty())
        co_return *stored;
    // The default is written down on first use, so later runs find a stored base and no longer
    // consult the built-in one.
    prefs.setString(kBaseKey, defaultBase());
    co_return defaultBase();
}

QUrl ApiClient::url(const QString &path, const std::optional<Query> &query) const
{
    QUrl url(m_base + path);
    if (query) {
        // Values are encoded here: QUrlQuery would leave "+" as it is, and the
        // server would read it as a space.
        QByteArray encoded;
        for (const auto &[name, value] : *query) {
            if (!encoded.isEmpty())
                encoded.append('&');
            // Names and values are both encoded, so "a+b c" is sent as "a%2Bb%20c" and a "&"
            // inside a value cannot split the pair.
            encoded.append(QUrl::toPercentEncoding(name)).append('=').append(QUrl::toPercentEncoding(value));
        }
        // StrictMode takes the text as already encoded, which it is at this point.
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return url;
}

QList<QPair<QByteArray, QByteArray>> ApiClient::jsonHeaders() const
{
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
    };
    // Without a token the request simply goes out with no Authorization header; the server decides
    // what that means.
    if (m_token)
        headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer " + m_token->toUtf8())));
    return headers;
}

QCoro::Task<ApiClient::RawReply> ApiClient::_attempt(QByteArray verb, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                                     std::optional<QByteArray> body, qint64 timeoutMs, qint64 maxReplyBytes)
{
    // A caller can lower the size limit but not raise it above the client's own maximum.
    maxReplyBytes = qMin(maxReplyBytes, kMaxReplyBytes);
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Redirects are followed, except those that lead from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept-Encoding", kAcceptEncoding);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(body ? m_network->sendCustomRequest(request, verb, *body)
                                                           : m_network->sendCustomRequest(request, verb));
    Completer<> done;
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    // Completion has two sources, the finished signal and the timer below. Both only wake the
    // coroutine; the flags tell it afterwards what happened.
    QObject::connect(raw, &QNetworkReply::finished, raw, [done]() mutable { done.complete(); });
    limitReplySize(raw, tooLarge, maxReplyBytes);
    Timer limit;
    // A limit of zero or less starts no timer, and the attempt then waits for as long as the reply
    // takes.
    if (timeoutMs > 0)
        limit = Scheduler::instance().singleShot(timeoutMs, [done, timedOut]() mutable {
            *timedOut = true;
            done.complete();
        });
    co_await done.future();
    // Without this the timer would still fire later for an exchange that is already over.
    limit.cancel();

    if (*timedOut) {
        // Disconnected first, because abort() emits finished and would complete an already
        // completed wait.
        raw->disconnect();
        raw->abort();
        throw TimeoutError(QStringLiteral("The request timed out after %1 s").arg(timeoutMs / 1000));
    }
    // Has to come before the reply is read: the abort leaves an error that readFinishedReply would
    // report as a broken connection.
    if (*tooLarge)
        throw ReplyTooLargeError(maxReplyBytes);
    // Everything needed is copied out of the network reply before the next suspension, so
    // unpacking works on plain data.
    co_return co_await unpacked(readFinishedReply(raw, verb), maxReplyBytes);
}

// One attempt with no resend. The caller gets the raw reply and must look at the status itself,
// since a 4xx or 5xx does not throw here.
QCoro::Task<ApiClient::RawReply> ApiClient::sendOnce(QByteArray verb, QString path, std::optional<QByteArray> body, qint64 timeoutMs)
{
    co_return co_await _attempt(verb, url(path), jsonHeaders(), body, timeoutMs);
}

QCoro::Task<JsonValue> ApiClient::_send(QByteArray verb, QString path, std::optional<Query> query, std::optional<QByteArray> body,
                                        qint64 maxReplyBytes)
{
    // URL and headers are fixed before the first wait, so a resend goes to the same server with
    // the same token even if either changes in the meantime.
    const QUrl target = url(path, query);
    const auto headers = jsonHeaders();
    RawReply reply = co_await _attempt(verb, target, headers, body, kAttemptTimeoutMs, maxReplyBytes);
    // These gateway statuses get one more attempt after a pause, whatever the verb. A second 503
    // is not retried but goes on to decodeReply and ends as an ApiException. Timeouts and
    // connection errors are thrown by _attempt and never reach this check.
    if (reply.status == 502 || reply.status == 503 || reply.status == 504) {
        co_await Scheduler::instance().delay(kResendDelayMs);
        reply = co_await _attempt(verb, target, headers, body, kAttemptTimeoutMs, maxReplyBytes);
    }
    co_return co_await decodeReply(std::move(reply));
}

QString ApiClient::decodeText(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    QByteArray mime;
    // The first part is the media type and the rest are parameters: application/json;
    // charset="utf-8" gives the type "application/json" and, with its quotes removed, the charset
    // "utf-8".
    const QList<QByteArray> parts = contentType.split(';');
    if (!parts.isEmpty())
        mime = parts.first().trimmed().toLower();
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset=")) {
            charset = part.mid(8).trimmed();
            if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // JSON without a stated charset is UTF-8; any other type is read as Latin-1.
    if (charset.isEmpty())
        return mime == "application/json" ? QString::fromUtf8(body) : QString::fromLatin1(body);
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(body);
    QString text = decoder.decode(body);
    // Text that breaks its stated charset is read again as Latin-1, which has a character for
    // every byte and so cannot fail.
    if (decoder.hasError())
        return QString::fromLatin1(body);
    return text;
}

QCoro::Task<JsonValue> ApiClient::decodeReply(RawReply reply)
{
    // Handing a small body to a worker would cost more than decoding it, so only bodies above the
    // inline size leave this thread.
    if (reply.body.size() <= kInlineDecodeBytes)
        co_return _decode(reply);
    // The value (or the failure, with its detail message) comes back as it
    // would have been made here; the large body is read on the worker.
    std::function<JsonValue()> work = [reply = std::move(reply)]() { return _decode(reply); };
    co_return co_await runOnWorker(decodePool(), std::move(work));
}

// Runs on a worker for large bodies, so it works from the reply alone and must not touch the
// client's members.
JsonValue ApiClient::_decode(const RawReply &reply)
{
    const QString text = decodeText(reply.body, reply.contentType);
    JsonValue value(nullptr);
    // An empty or unparsable body becomes null and not an error: a 200 reply that is no JSON
    // yields null, and with a failing status the raw text is still there for the message.
    if (!text.isEmpty())
        value = Json::parse(text.toUtf8()).value_or(JsonValue(nullptr));
    if (reply.status < 400)
        return value;
    throw ApiException(_detailMessage(value, reply.status, text), reply.status);
}

// Looks for the most specific message first: "detail" as text, "detail" as a list, then "message"
// or "error", then a fixed sentence for the status, and last the body itself if it is short.
QString ApiClient::_detailMessage(const JsonValue &value, int status, const QString &bodyText)
{
    if (value.isMap()) {
        const JsonMap map = value.toMap();
        const JsonValue detail = map.value(QStringLiteral("detail"));
        if (detail.isString() && !detail.toString().trimmed().isEmpty())
            return detail.toString().trimmed();
        // A list of validation errors gives one line per entry; an entry that is not a map is
        // shown in its text form.
        if (detail.isArray() && !detail.toArray().isEmpty()) {
            QStringList lines;
            for (const JsonValue &item : detail.toArray()) {
                if (!item.isMap()) {
                    lines.append(Json::textForm(item));
                    continue;
                }
                const JsonMap entry = item.toMap();
                QString location;
                const JsonValue loc = entry.value(QStringLiteral("loc"));
                if (loc.isArray()) {
                    QStringList parts;
                    const JsonList list = loc.toArray();
                    // Starts at 1 because the first element of the location names the part of the
                    // request, not the field: ["body", "email"] with the message "field required"
                    // reads "email: field required".
                    for (qsizetype i = 1; i < list.size(); ++i)
                        parts.append(Json::textForm(list.at(i)));
                    location = parts.join(QLatin1Char('.'));
                }
                const JsonValue msg = entry.value(QStringLiteral("msg"));
                // An entry without "msg" is shown whole, so that its line is not empty.
                const QString message = (msg.isUndefined() ? Json::textForm(item) : Json::textForm(msg)).trimmed();
                lines.append(location.isEmpty() ? message : location + QStringLiteral(": ") + message);
            }
            return lines.join(QLatin1Char('\n'));
        }
        JsonValue message = map.value(QStringLiteral("message"));
        // "error" is consulted only when "message" is absent or null.
        if (message.isUndefined() || message.isNull())
            message = map.value(QStringLiteral("error"));
        if (message.isString() && !message.toString().trimmed().isEmpty())
            return message.toString().trimmed();
    }
    // Reached when the body held no usable message. For these statuses the fixed sentence wins
    // over whatever raw text came with them.
    switch (status) {
    case 401:
        return QStringLiteral("Invalid credentials");
    case 403:
        return QStringLiteral("Not allowed");
    case 422:
        return QStringLiteral("Check the form and try again");
    case 502:
    case 503:
    case 504:
        return QStringLiteral("Server is busy, please try again in a moment.");
    default:
        break;
    }
    const QString trimmed = bodyText.trimmed();
    // Short plain text is shown as it is. A body of 240 characters or more, such as an HTML error
    // page, gives way to a line like "Request failed (500)".
    if (!trimmed.isEmpty() && bodyText.size() < 240)
        return trimmed;
    return QStringLiteral("Request failed (%1)").arg(status);
}


// Like the other verb methods, not a coroutine itself: it returns the task of _send, which takes
// its arguments by value and so does not depend on this call's locals.
QCoro::Task<JsonValue> ApiClient::get(QString path, std::optional<Query> query, qint64 maxReplyBytes)
{
    return _send("GET", path, std::move(query), std::nullopt, maxReplyBytes);
}

QCoro::Task<JsonValue> ApiClient::post(QString path, std::optional<JsonValue> body, qint64 maxReplyBytes)
{
    // No value sends a request without a body; a JsonValue that is present is written out, even if
    // it holds null.
    return _send("POST", path, std::nullopt, body ? std::optional<QByteArray>(Json::write(*body)) : std::nullopt, maxReplyBytes);
}

QCoro::Task<JsonValue> ApiClient::del(QString path, std::optional<JsonValue> body)
{
    return _send("DELETE", path, std::nullopt, body ? std::optional<QByteArray>(Json::write(*body)) : std::nullopt);
}

QCoro::Task<JsonValue> ApiClient::put(QString path, JsonMap body)
{
    return _send("PUT", path, std::nullopt, Json::write(body));
}

QCoro::Task<JsonValue> ApiClient::patch(QString path, JsonMap body)
{
    return _send("PATCH", path, std::nullopt, Json::write(body));
}

QCoro::Task<QString> ApiClient::getText(QString path, std::optional<Query> query)
{
    // Builds its own headers because jsonHeaders would ask for JSON only. The request also goes
    // straight to _attempt, so a 502, 503 or 504 is not sent again here.
    QList<QPair<QByteArray, QByteArray>> headers{{"Accept", "*/*"}};
    if (m_token)
        headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer " + m_token->toUtf8())));
    RawReply reply = co_await _attempt("GET", url(path, query), headers, std::nullopt, kAttemptTimeoutMs);
    // Measured now, because the next statement moves the reply into the job.
    const bool large = reply.body.size() > kInlineDecodeBytes;
    // The same job serves both paths, so text and errors come out alike whether it runs here or on
    // a worker. An error body is still parsed as JSON, to find its detail message.
    std::function<QString()> read = [reply = std::move(reply)]() {
        const QString text = decodeText(reply.body, reply.contentType);
        if (reply.status < 400)
            return text;
        const JsonValue value = text.isEmpty() ? JsonValue(nullptr) : Json::parse(text.toUtf8()).value_or(JsonValue(nullptr));
        throw ApiException(_detailMessage(value, reply.status, text), reply.status);
    };
    if (!large)
        co_return read();
    co_return co_await runOnWorker(decodePool(), std::move(read));
}

QCoro::Task<JsonValue> ApiClient::postMultipart(QList<FilePart> files)
{
    // Owns the form until the request is sent. If a file cannot be opened, the exception destroys
    // the form together with the files already attached to it.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const FilePart &file : files) {
        QHttpPart part = MultipartForm::filePart(file.field, file.fileName, file.contentType.toUtf8());
        // A part without a path is sent from memory; one with a path is read from disk while it is
        // uploaded, so a large file is never held whole.
        if (file.path.isEmpty()) {
            part.setBody(file.bytes);
        } else {
            // Has to stay open until the upload ends, hence the form as its parent.
            auto *device = new QFile(file.path, multipart.get());
            if (!device->open(QIODevice::ReadOnly))
                throw PlainError(QStringLiteral("Cannot read %1: %2").arg(file.fileName, device->errorString()));
            part.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
            part.setBodyDevice(device);
        }
        multipart->append(part);
    }
    QNetworkRequest request(url(QStringLiteral("/api/ai/voice/enroll")));
    // No Content-Type is set here: Qt adds it for a multipart form, along with the boundary it
    // chose.
    if (m_token)
        request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    request.setRawHeader("Accept-Encoding", kAcceptEncoding);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->post(request, multipart.get()));
    // Qt reads the form during the whole upload and does not take ownership. As a child of the
    // reply it lives exactly as long as needed.
    multipart.release()->setParent(reply.get());
    QNetworkReply *raw = reply.get();
    Completer<> done;
    auto tooLarge = std::make_shared<bool>(false);
    auto stalled = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::finished, raw, [done]() mutable { done.complete(); });
    limitReplySize(raw, tooLarge, kMaxReplyBytes);
    // The stall limit starts again whenever bytes move, so a large sample on a
    // slow link still goes through while a dead connection ends.
    auto limit = std::make_shared<Timer>();
    // The timer is shared because this function is copied into two connections; each copy must
    // cancel the one timer that is running, not one of its own.
    auto arm = [limit, done, stalled]() mutable {
        limit->cancel();
        *limit = Scheduler::instance().singleShot(kUploadStallTimeoutMs, [done, stalled]() mutable {
            *stalled = true;
            done.complete();
        });
    };
    // Armed once before any progress, so a connection that never moves a byte is ended too.
    arm();
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [arm]() mutable { arm(); });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [arm]() mutable { arm(); });
    co_await done.future();
    // Also ends the timer that the last progress signal started; otherwise it would fire after the
    // upload is over.
    limit->cancel();
    if (*stalled) {
        // As in _attempt, the signals go first, so that the abort can neither complete the wait
        // again nor arm a new timer.
        raw->disconnect();
        raw->abort();
        throw TimeoutError(QStringLiteral("The upload timed out after %1 s without progress").arg(kUploadStallTimeoutMs / 1000));
    }
    if (*tooLarge)
        throw ReplyTooLargeError(kMaxReplyBytes);
    // A single attempt: a gateway status is not followed by a second upload but becomes an
    // ApiException in decodeReply.
    RawReply finished = co_await unpacked(readFinishedReply(raw, "POST"), kMaxReplyBytes);
    co_return co_await decodeReply(std::move(finished));
}

QString formatApiError(const std::exception &error)
{
    // A message from the backend is shown untouched. Checked first, so that one which happens to
    // contain "timed out" is not taken for a network timeout.
    if (auto *api = dynamic_cast<const ApiException *>(&error))
        return api->message();
    const QString text = errorText(error);
    if (text.contains(QLatin1String("TimeoutException")) || text.contains(QLatin1String("timed out")))
        return QStringLiteral("The server took too long. Check the network and try again.");
    const QString base = ApiClient::currentBase();
    // The original text is kept below the advice, since it holds the reason the handshake failed.
    if (text.contains(QLatin1String("CERTIFICATE_VERIFY_FAILED")) || text.contains(QLatin1String("HandshakeException")))
        return QStringLiteral("Cloud TLS certificate mismatch for this host.\nCheck %1 SSL and try again.\n\n%2").arg(base, text);
    if (text.contains(QLatin1String("SocketException")) || text.contains(QLatin1String("Failed host lookup")))
        return QStringLiteral("Cannot reach %1. Check the network and try again.").arg(base);
    if (text.startsWith(QLatin1String("Exception:"))) {
        // Ten is the length of "Exception:". With "Exception: bad" the loop skips the space at 10
        // and the result is "bad".
        qsizetype i = 10;
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        return text.mid(i);
    }
    return text;
}

QString formatApiError(std::exception_ptr error)
{
    // A null pointer means no error and gives an empty string; rethrowing it would not be allowed.
    if (!error)
        return QString();
    // The content of an exception_ptr can only be reached by throwing it again; nothing leaves
    // this function, as the last clause takes types not derived from std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return formatApiError(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Unlike formatApiError, gives the error's own words without replacing network failures by advice.
QString ownErrorText(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        // Stands before the std::exception clause, which would otherwise catch this type as well.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
