/*
 * Carries out one QNetworkReply request over libcurl, with a new easy handle for each redirect
 * hop. The constructor checks the request and startHop() sets up the handle; curl's callbacks then
 * store what arrives and set pending flags. Once curl has returned, dispatch() turns the flags
 * into signals in a fixed order, and complete() ends in a failure, a further hop or finish(). A
 * direction that was paused is resumed from the event loop by resumeSoon(). A slot may abort or
 * delete the reply during a signal, so code that goes on after one first checks a QPointer to it.
 */
#include "platform/curl_reply.h"

#include "platform/curl_multi.h"

#include <QMetaObject>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace {
// How much curl reads from the socket at once. Large, so a body streamed over
// a fast link costs few callbacks and few copies.
constexpr long kReceiveBufferBytes = 1024 * 1024;
constexpr long kSendBufferBytes = 1024 * 1024;

CurlReply *replyOf(void *data) { return static_cast<CurlReply *>(data); }

// curl expects the full byte count back from the header and body callbacks. A different count ends
// the transfer with a write error, which onHeaderLine() uses to stop at a redirect; the pause
// value is the exception.
size_t headerCallback(char *data, size_t size, size_t count, void *reply) { return replyOf(reply)->onHeaderLine(data, size * count); }

size_t writeCallback(char *data, size_t size, size_t count, void *reply) { return replyOf(reply)->onBody(data, size * count); }

size_t readCallback(char *data, size_t size, size_t count, void *reply) { return replyOf(reply)->onUpload(data, size * count); }

// curl calls this once the connection is up and just before it sends the request, which makes it
// the moment to report a request without a body as sent.
int prereqCallback(void *reply, char *, char *, int, int)
{
    replyOf(reply)->onRequestStarting();
    return CURL_PREREQFUNC_OK;
}

// curl asks to rewind a body only to send it again (on a reused connection
// or for an authentication round): never.
int seekCallback(void *, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain && !std::strchr("!#$%&'*+-.^_`|~", c))
            return false;
    }
    return true;
}

// A line break would end the header line early and let the value add lines of its own, and a zero
// byte would cut the C string handed to curl. An empty value passes.
bool isFieldValue(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

QByteArray verbOf(QNetworkAccessManager::Operation operation, const QNetworkRequest &request)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation:
        return "HEAD";
    case QNetworkAccessManager::GetOperation:
        return "GET";
    case QNetworkAccessManager::PutOperation:
        return "PUT";
    case QNetworkAccessManager::PostOperation:
        return "POST";
    case QNetworkAccessManager::DeleteOperation:
        return "DELETE";
    default:
        // Without the attribute this gives an empty verb, which the constructor then refuses
        // through isToken().
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    }
}

// Expects a status of 400 or more. Codes without a case of their own fall into two groups: 502
// becomes UnknownServerError, 422 becomes UnknownContentError.
QNetworkReply::NetworkError statusError(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

// A missing port counts as the scheme's default, so an https address without a port matches the
// same host with port 443. One default serves both sides because the schemes have to be equal
// anyway.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort) == b.port(defaultPort);
}

// Gives the first match, and an empty result both for a missing field and for one with an empty
// value; hasHeader() tells these two apart.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &headers, const char *name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

bool hasHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const char *name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void removeHeaders(QList<QPair<QByteArray, QByteArray>> &headers, std::initializer_list<const char *> names)
{
    headers.removeIf([&](const QPair<QByteArray, QByteArray> &header) {
        for (const char *name : names) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    });
}
} // namespace

CurlReply::CurlReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QIODevice *body,
                     QNetworkAccessManager *manager)
    : QNetworkReply(manager), m_multi(CurlMulti::forThisThread())
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    // Unbuffered: the body waits in this reply's own chunks, not copied again
    // into the device's buffer.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    // A request that does not set the attribute has its redirects followed, except from https to
    // http.
    m_policy = QNetworkRequest::RedirectPolicy(
        request.attribute(QNetworkRequest::RedirectPolicyAttribute, int(QNetworkRequest::NoLessSafeRedirectPolicy)).toInt());
    m_verb = verbOf(operation, request);
    m_hopUrl = request.url();
    for (const QByteArray &name : request.rawHeaderList())
        m_headers.append(qMakePair(name, request.rawHeader(name)));

    m_idleMs = request.transferTimeout();
    m_idle.setSingleShot(true);
    // The timer fires from the event loop, not inside curl, so the transfer can be ended and
    // dispatched right here. What had already arrived is still handed out first, because
    // dispatch() takes m_donePending last.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (isFinished())
            return;
        endTransfer();
        m_early = {QNetworkReply::TimeoutError, QStringLiteral("Operation timed out")};
        m_donePending = true;
        dispatch();
    });

    if (!isToken(m_verb)) {
        failSoon({QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("The request method is not valid")});
        return;
    }
    for (const auto &[name, value] : std::as_const(m_headers)) {
        if (!isToken(name) || !isFieldValue(value)) {
            failSoon({QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("The request has a header that is not valid")});
            return;
        }
    }

    // A POST, PUT or PATCH without a body still says it has none.
    m_hasBody = body || m_verb == "POST" || m_verb == "PUT" || m_verb == "PATCH";
    // A HEAD request goes out without a body even when the caller passed one.
    if (m_verb == "HEAD")
        m_hasBody = false;
    if (body) {
        if (!body->isReadable()) {
            failSoon({QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("The request body cannot be read")});
            return;
        }
        m_body = body;
        // Sending starts where the device stands, not at its beginning: a 100-byte file at
        // position 20 sends 80 bytes, and a redirect that repeats the body goes back to 20.
        m_bodyStart = body->pos();
        if (!body->isSequential()) {
            m_bodySize = qMax<qint64>(0, body->size() - m_bodyStart);
        } else {
            // A sequential device cannot tell its size, so the caller's Content-Length is taken if
            // it is a valid number. Otherwise the size is -1, unknown, and curl sends the body in
            // chunked encoding.
            bool known = false;
            const qint64 declared = request.rawHeader("Content-Length").trimmed().toLongLong(&known);
            m_bodySize = known && declared >= 0 ? declared : -1;
            connect(body, &QIODevice::readyRead, this, [this] {
                if (m_uploadPaused)
                    resumeSoon();
            });
            // From now on an empty read means the end of the body rather than a wait for more. A
            // paused upload has to be resumed for curl to find that out.
            connect(body, &QIODevice::readChannelFinished, this, [this] {
                m_bodyEnded = true;
                if (m_uploadPaused)
                    resumeSoon();
            });
        }
    } else if (m_hasBody) {
        m_bodySize = 0;
    }
    // curl sets the body's length itself.
    removeHeaders(m_headers, {"Content-Length", "Transfer-Encoding", "Expect"});
    startHop();
}

// The handle carries a pointer to this reply, so it must leave the driver before the reply goes.
// No signal is emitted here.
CurlReply::~CurlReply() { endTransfer(); }

// Runs once for the first request and again for each redirect followed. It resets what belongs to
// a single hop, while the redirect count, the headers to send and the verb carry over as
// followRedirect() left them.
void CurlReply::startHop()
{
    m_status = 0;
    m_reason.clear();
    m_responseHeaders.clear();
    m_headEnded = false;
    m_stoppedForRedirect = false;
    m_curlCode = CURLE_OK;
    m_osErrno = 0;
    m_sent = 0;
    m_requestSent = false;
    m_bodyError.clear();

    CURL *easy = curl_easy_init();
    if (!easy) {
        failSoon({QNetworkReply::UnknownNetworkError, QStringLiteral("The HTTP client could not start")});
        return;
    }
    m_easy = easy;
    // curl writes into this buffer for as long as the handle lives. It is a member so that
    // transportFailure() can still read it after the handle is gone, and it is cleared so that an
    // empty text means curl gave no details.
    m_errorBuffer.fill('\0', CURL_ERROR_SIZE + 1);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    // curl copies its string options, so the temporary array may go at the end of the statement.
    curl_easy_setopt(easy, CURLOPT_URL, m_hopUrl.toEncoded().constData());
    // Keeps curl from using process signals for its time-outs, which do not mix with threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // A connection of its own, closed after this one request: a request on a
    // reused connection is what a client is tempted to send again.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // No proxy, not even one named in the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Redirects are followed here, one new request each, as the policy allows.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The body is handed over as it arrived; callers unpack it themselves.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The first option has the certificate chain verified; the second, with the value 2, requires
    // the certificate to match the host name.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &prereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &seekCallback);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    if (m_verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (m_hasBody) {
        // Upload mode alone would send a PUT. CUSTOMREQUEST puts the real verb in its place, so a
        // POST also streams its body through readCallback(). A size of -1 tells curl that the
        // length is not known.
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_bodySize));
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_verb.constData());
    } else if (m_verb != "GET") {
        // For a request such as a DELETE without a body, this changes the method's name and
        // nothing else: curl treats the transfer like a GET.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_verb.constData());
    }

    curl_slist *list = nullptr;
    for (const auto &[name, value] : std::as_const(m_headers)) {
        // "Name;" is how curl sends a header with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        list = curl_slist_append(list, line.constData());
    }
    // An empty value takes out what curl would add on its own.
    list = curl_slist_append(list, "Expect:");
    if (!hasHeader(m_headers, "Accept"))
        list = curl_slist_append(list, "Accept:");
    // curl does not copy the list, so it has to outlive the transfer; endTransfer() frees it after
    // the handle.
    m_headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    // Nothing is emitted from here. On the first hop the mark waits for the driver's next
    // dispatch(), which gives the caller time to connect its slots; on a redirect the dispatch()
    // loop already running picks the flag up.
    m_startedPending = true;
    markDirty();
    if (!m_multi->add(easy)) {
        endTransfer();
        failSoon({QNetworkReply::UnknownNetworkError, QStringLiteral("The HTTP client could not start the request")});
        return;
    }
    restartIdleTimer();
}

// Queued because most callers run inside the constructor, before anyone can have connected to the
// reply. If a later hop fails to start, the running dispatch() loop sees m_donePending at once,
// and the queued call then finds the reply finished.
void CurlReply::failSoon(Failure failure)
{
    m_early = std::move(failure);
    m_donePending = true;
    QMetaObject::invokeMethod(this, [this] { dispatch(); }, Qt::QueuedConnection);
}

// May be called repeatedly, since the pointers are cleared. The handle leaves the driver before it
// is freed, and the header list goes after the handle that refers to it. curl must not be on the
// stack, as CurlMulti::remove() asserts.
void CurlReply::endTransfer()
{
    if (m_easy) {
        m_multi->remove(m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_headerList) {
        curl_slist_free_all(static_cast<curl_slist *>(m_headerList));
        m_headerList = nullptr;
    }
    m_writePaused = false;
    m_uploadPaused = false;
}

void CurlReply::markDirty()
{
    // One place in the driver's list is enough for a round. dispatch() clears the mark as it
    // begins, so anything that arrives during its signals can mark the reply again.
    if (m_marked)
        return;
    m_marked = true;
    m_multi->markDirty(this);
}

// Starting a running timer sets it back, so the limit applies to a stretch without progress and
// not to the whole transfer. A limit of 0 means none.
void CurlReply::restartIdleTimer()
{
    if (m_idleMs > 0 && !isFinished())
        m_idle.start(m_idleMs);
}

void CurlReply::transferDone(int curlCode)
{
    m_curlCode = curlCode;
    // Has to be read before endTransfer() frees the handle; transportFailure() uses it to tell a
    // refused connection from one that timed out.
    if (m_easy)
        curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &m_osErrno);
    endTransfer();
    m_donePending = true;
    markDirty();
}

// Called with one header line at a time, line ending included. It builds up the head in m_status,
// m_reason and m_responseHeaders, and at the empty line that closes it decides whether the reply
// shows this head or follows its redirect.
size_t CurlReply::onHeaderLine(const char *data, size_t size)
{
    QByteArray line(data, qsizetype(size));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // Trailers after a chunked body are not part of the head.
    if (m_headEnded)
        return size;
    if (line.startsWith("HTTP/")) {
        // In "HTTP/1.1 404 Not Found" the second part gives 404. The second space is at index 12,
        // so the reason is all the text from index 13, spaces included. A line without a reason
        // leaves it empty.
        const QList<QByteArray> parts = line.split(' ');
        m_status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        const qsizetype reasonAt = parts.size() > 2 ? line.indexOf(' ', line.indexOf(' ') + 1) : -1;
        m_reason = reasonAt > 0 ? line.mid(reasonAt + 1).trimmed() : QByteArray();
        // Drops the fields of an interim head that came before this one.
        m_responseHeaders.clear();
        return size;
    }
    if (line.isEmpty()) {
        // An interim head (100 Continue, 103 Early Hints): the real one follows.
        if (m_status >= 100 && m_status < 200)
            return size;
        m_headEnded = true;
        if (redirectFollowed()) {
            // Its body is of no use: the transfer stops here (curl reports a
            // write error, read as the redirect it is).
            m_stoppedForRedirect = true;
            return 0;
        }
        m_headPending = true;
        markDirty();
        return size;
    }
    // A line that starts with a blank continues the previous field, and is joined to it with one
    // space.
    if ((line.startsWith(' ') || line.startsWith('\t')) && !m_responseHeaders.isEmpty()) {
        m_responseHeaders.last().second += ' ' + line.trimmed();
        return size;
    }
    // Splits at the first colon, so a value may contain colons itself. A line without a colon, or
    // with nothing before it, is passed over.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        m_responseHeaders.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    return size;
}

size_t CurlReply::onBody(const char *data, size_t size)
{
    // The limit is compared with what is already waiting, and a chunk is taken whole, so the
    // buffer can go past it: with a limit of 100 and 90 bytes waiting, a chunk of 50 makes 140,
    // and the next one is held back. A limit of 0 means no limit.
    const qint64 limit = readBufferSize();
    if (limit > 0 && m_buffered >= limit) {
        // curl keeps this chunk and stops reading the socket until resumed.
        m_writePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    m_chunks.emplace_back(data, qsizetype(size));
    m_buffered += qint64(size);
    m_received += qint64(size);
    m_dataPending = true;
    markDirty();
    return size;
}

size_t CurlReply::onUpload(char *data, size_t size)
{
    // With a known length, no more than the rest is read: of 100 bytes with 90 sent, a larger
    // buffer still gets 10. Returning 0 tells curl that the body is complete.
    qint64 wanted = qint64(size);
    if (m_bodySize >= 0)
        wanted = qMin(wanted, m_bodySize - m_sent);
    if (wanted <= 0) {
        noteRequestSent();
        return 0;
    }
    QIODevice *device = m_body.data();
    if (!device) {
        m_bodyError = QStringLiteral("the body went away while it was being sent");
        return CURL_READFUNC_ABORT;
    }
    const qint64 read = device->read(data, wanted);
    // A random-access device has nothing to wait for, so an empty read before the announced length
    // means that it became shorter. The request cannot be completed then, because the server has
    // been promised more bytes.
    if (read < 0 || (read == 0 && !device->isSequential() && m_bodySize >= 0)) {
        m_bodyError = read < 0 ? device->errorString() : QStringLiteral("the body ended before its length");
        return CURL_READFUNC_ABORT;
    }
    if (read == 0) {
        if (!m_bodyEnded) {
            // More is to come from this device: curl waits until it is there.
            m_uploadPaused = true;
            return CURL_READFUNC_PAUSE;
        }
        if (m_bodySize >= 0) {
            m_bodyError = QStringLiteral("the body ended before its length");
            return CURL_READFUNC_ABORT;
        }
        noteRequestSent();
        return 0;
    }
    m_sent += read;
    m_uploadPending = true;
    // Noted with the last byte, since curl need not ask again once it has the announced length.
    if (m_bodySize >= 0 && m_sent >= m_bodySize)
        noteRequestSent();
    markDirty();
    return size_t(read);
}

void CurlReply::onRequestStarting()
{
    // A request with a body is reported as sent by onUpload() instead, when the last of it has
    // been handed to curl.
    if (!m_hasBody || m_bodySize == 0)
        noteRequestSent();
}

void CurlReply::noteRequestSent()
{
    if (m_requestSent)
        return;
    m_requestSent = true;
    m_requestSentPending = true;
    markDirty();
}

// Decides at the end of a head whether the reply goes on to another address. Other 3xx codes, such
// as 304, and redirects without a Location are handed to the caller as the final answer.
bool CurlReply::redirectFollowed() const
{
    if (m_policy == QNetworkRequest::ManualRedirectPolicy || m_policy == QNetworkRequest::UserVerifiedRedirectPolicy)
        return false;
    switch (m_status) {
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
        return !headerValue(m_responseHeaders, "Location").trimmed().isEmpty();
    default:
        return false;
    }
}

// Emits one signal per round and then starts again from the top, so the head comes before data,
// and completion comes after everything else. Flags merge events: ten chunks from one run of curl
// give one readyRead(). A flag is cleared before its signal, because something new may set it
// again while the slots run.
void CurlReply::dispatch()
{
    m_marked = false;
    // A slot below may turn the event loop; what arrives meanwhile is handed
    // out by this loop, in order, not by a nested one.
    if (m_dispatching)
        return;
    m_dispatching = true;
    const QPointer<CurlReply> self(this);
    while (!isFinished()) {
        if (m_startedPending) {
            m_startedPending = false;
            Q_EMIT socketStartedConnecting();
        } else if (m_requestSentPending) {
            m_requestSentPending = false;
            restartIdleTimer();
            Q_EMIT requestSent();
        } else if (m_uploadPending) {
            m_uploadPending = false;
            restartIdleTimer();
            Q_EMIT uploadProgress(m_sent, m_bodySize);
        } else if (m_headPending) {
            m_headPending = false;
            restartIdleTimer();
            applyHead();
            Q_EMIT metaDataChanged();
        } else if (m_dataPending) {
            m_dataPending = false;
            restartIdleTimer();
            Q_EMIT readyRead();
            if (self && !isFinished())
                Q_EMIT downloadProgress(m_received, m_total);
        } else if (m_donePending) {
            m_donePending = false;
            complete();
        } else {
            break;
        }
        if (!self)
            return;
    }
    m_dispatching = false;
}

void CurlReply::applyHead()
{
    // Repeated fields are joined as one, the way QNetworkReply reports them.
    for (const auto &[name, value] : std::as_const(m_responseHeaders)) {
        // Two Vary fields "A" and "B" become "A, B". Set-Cookie is joined with a line break
        // instead, as a cookie's expiry date contains a comma.
        QByteArray joined = rawHeader(name);
        if (!joined.isEmpty())
            joined += name.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ";
        setRawHeader(name, joined + value);
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, m_hopUrl.scheme().toLower() == QLatin1String("https"));
    const QByteArray location = headerValue(m_responseHeaders, "Location").trimmed();
    // The target is stored as the server sent it, so it may be relative.
    if (m_status >= 300 && m_status < 400 && !location.isEmpty())
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location));
    bool known = false;
    const qint64 length = headerValue(m_responseHeaders, "Content-Length").trimmed().toLongLong(&known);
    m_total = known && length >= 0 ? length : -1;
}

void CurlReply::complete()
{
    // The order of these checks matters. A time-out or a failed start has no curl result worth
    // reading, and a transfer stopped for a redirect carries a write error that must not be
    // reported as a failure.
    if (m_early.code != QNetworkReply::NoError) {
        fail(m_early);
        return;
    }
    if (m_stoppedForRedirect) {
        followRedirect();
        return;
    }
    if (m_curlCode != CURLE_OK) {
        fail(transportFailure(m_curlCode));
        return;
    }
    // The error page, if any, has been announced by now, since dispatch() hands out data before
    // completion; callers can still read it.
    if (m_status >= 400) {
        const QString text = QStringLiteral("Error transferring %1 - server replied: %2")
                                 .arg(url().toString(QUrl::RemoveUserInfo), QString::fromLatin1(m_reason));
        fail({statusError(m_status), text});
        return;
    }
    finish();
}

void CurlReply::followRedirect()
{
    const QPointer<CurlReply> self(this);
    const QByteArray location = headerValue(m_responseHeaders, "Location").trimmed();
    // A relative Location is resolved against the current hop, not the first address of the
    // request.
    const QUrl target = m_hopUrl.resolved(QUrl::fromEncoded(location));
    auto refuse = [&](const Failure &failure) {
        // The redirect is the answer: its head is the reply's.
        applyHead();
        Q_EMIT metaDataChanged();
        if (self && !isFinished())
            fail(failure);
    };
    // m_redirects counts those already followed: with a limit of 2, two are followed and the third
    // is refused.
    if (m_redirects >= request().maximumRedirectsAllowed()) {
        refuse({QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects")});
        return;
    }
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        refuse({QNetworkReply::ProtocolUnknownError, QStringLiteral("Unsupported redirect")});
        return;
    }
    const bool downgrade = m_hopUrl.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http");
    if ((m_policy == QNetworkRequest::NoLessSafeRedirectPolicy && downgrade)
        || (m_policy == QNetworkRequest::SameOriginRedirectPolicy && !sameOrigin(m_hopUrl, target))) {
        refuse({QNetworkReply::InsecureRedirectError, QStringLiteral("Insecure redirect")});
        return;
    }
    // As browsers do: a 303 is fetched with GET, and so is a 301 or 302 after
    // a POST; any other redirect repeats the method and the body.
    const bool toGet = (m_status == 303 && m_verb != "HEAD") || ((m_status == 301 || m_status == 302) && m_verb == "POST");
    // The body is dropped together with the headers that describe it, and the change is kept, so
    // later hops use GET as well.
    if (toGet) {
        m_verb = "GET";
        m_hasBody = false;
        m_body = nullptr;
        m_bodySize = -1;
        removeHeaders(m_headers, {"Content-Type", "Content-Encoding", "Content-Language", "Content-Location"});
        setOperation(QNetworkAccessManager::GetOperation);
    } else if (m_hasBody && m_bodySize != 0) {
        // Part of the body may already have been read, so it has to go back to where it began. A
        // sequential device cannot do that, and neither can one deleted meanwhile: the redirect is
        // then refused.
        QIODevice *device = m_body.data();
        // reset() rather than seek(0): a multipart form rewinds its parts only then.
        const bool rewound = device && !device->isSequential() && (m_bodyStart == 0 ? device->reset() : device->seek(m_bodyStart));
        if (!rewound) {
            refuse({QNetworkReply::ContentReSendError, QStringLiteral("The request body cannot be sent again to the redirect target")});
            return;
        }
    }
    // Credentials stay with the origin they were meant for.
    if (!sameOrigin(m_hopUrl, target))
        removeHeaders(m_headers, {"Authorization", "Cookie"});
    // The origin check above needed the old address, so m_hopUrl moves on after it. Credentials
    // removed there stay removed for later hops, even if one leads back to the first origin.
    ++m_redirects;
    m_hopUrl = target;
    setUrl(target);
    // url() already gives the new target when the slots run. A slot may abort here to decline the
    // redirect, and then no further hop starts.
    Q_EMIT redirected(target);
    if (!self || isFinished())
        return;
    startHop();
}

// The error is set before its signal and before finished(), so slots of both can read it. A slot
// of errorOccurred() that calls abort() finishes the reply itself; the check keeps finished() from
// coming twice.
void CurlReply::fail(const Failure &failure)
{
    const QPointer<CurlReply> self(this);
    setError(failure.code, failure.text);
    Q_EMIT errorOccurred(failure.code);
    if (self && !isFinished())
        finish();
}

void CurlReply::finish()
{
    const QPointer<CurlReply> self(this);
    m_idle.stop();
    // Set before the signals, so that slots see a finished reply and an abort() from one of them
    // does nothing.
    setFinished(true);
    // With no length from the server, what arrived counts as the total: 500 bytes are reported as
    // 500 of 500.
    Q_EMIT downloadProgress(m_received, m_total >= 0 ? m_total : m_received);
    if (!self)
        return;
    Q_EMIT readChannelFinished();
    if (!self)
        return;
    Q_EMIT finished();
}

// Unlike failSoon(), this emits the error and finished() before abort() or close() returns to its
// caller.
void CurlReply::cancel()
{
    endTransfer();
    m_early = {QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled")};
    fail(m_early);
}

void CurlReply::abort()
{
    if (isFinished())
        return;
    // The chunks, the offset into the first one and the byte count describe the same data and have
    // to be reset together.
    m_chunks.clear();
    m_chunkOffset = 0;
    m_buffered = 0;
    // Names the base class because a plain close() would call this class's own version, which
    // cancels by itself.
    QNetworkReply::close();
    cancel();
}

// On a finished reply this still drops the unread data, whereas abort() leaves such a reply as it
// is.
void CurlReply::close()
{
    m_chunks.clear();
    m_chunkOffset = 0;
    m_buffered = 0;
    QNetworkReply::close();
    if (!isFinished())
        cancel();
}

qint64 CurlReply::bytesAvailable() const { return QNetworkReply::bytesAvailable() + m_buffered; }

void CurlReply::setReadBufferSize(qint64 size)
{
    // A higher limit may make room for the chunk curl is holding. The queued resume compares again
    // and stays paused if it does not.
    QNetworkReply::setReadBufferSize(size);
    if (m_writePaused)
        resumeSoon();
}

// Copies across chunk borders: with chunks of 10 and 20 bytes, a read of 15 uses up the first and
// leaves m_chunkOffset at 5 in the second. When nothing is left it returns 0 while more may come,
// and -1 once the reply has finished.
qint64 CurlReply::readData(char *data, qint64 maxSize)
{
    qint64 copied = 0;
    while (copied < maxSize && !m_chunks.empty()) {
        const QByteArray &front = m_chunks.front();
        const qint64 n = qMin(maxSize - copied, qint64(front.size()) - m_chunkOffset);
        std::memcpy(data + copied, front.constData() + m_chunkOffset, size_t(n));
        copied += n;
        m_chunkOffset += n;
        if (m_chunkOffset == front.size()) {
            m_chunks.pop_front();
            m_chunkOffset = 0;
        }
    }
    m_buffered -= copied;
    // Reading has made room below the limit, so curl may deliver the chunk it held back.
    if (m_writePaused && (readBufferSize() <= 0 || m_buffered < readBufferSize()))
        resumeSoon();
    if (copied == 0 && isFinished())
        return -1;
    return copied;
}

// Requests to resume are merged until the queued call runs, so many small reads cost one call into
// curl.
void CurlReply::resumeSoon()
{
    if (m_resumeQueued)
        return;
    m_resumeQueued = true;
    // Not from inside the caller's read: resuming hands data over at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumeQueued = false;
            // The transfer may have ended between the request to resume and this call.
            if (!m_easy)
                return;
            // curl takes the state of both directions in one call, so a direction that has to stay
            // paused must be named again, or it would be resumed along with the other.
            int paused = 0;
            if (m_writePaused && readBufferSize() > 0 && m_buffered >= readBufferSize())
                paused |= CURLPAUSE_RECV;
            else
                m_writePaused = false;
            // If the body has been deleted, the upload is resumed all the same, so that onUpload()
            // runs and reports the loss.
            if (m_uploadPaused && m_body && m_body->bytesAvailable() <= 0 && !m_bodyEnded)
                paused |= CURLPAUSE_SEND;
            else
                m_uploadPaused = false;
            // Comes last because it may run slots, and one of them may delete this reply.
            m_multi->setPaused(m_easy, paused);
        },
        Qt::QueuedConnection);
}

CurlReply::Failure CurlReply::transportFailure(int curlCode) const
{
    // Checked first: curl itself knows merely that a callback aborted the transfer, while
    // m_bodyError holds the reason.
    if (!m_bodyError.isEmpty())
        return {QNetworkReply::UnknownNetworkError, QStringLiteral("The request body could not be sent: %1").arg(m_bodyError)};
    // The text curl wrote for this transfer is more exact than the general one for its code, which
    // serves when the buffer is empty.
    QString detail = QString::fromUtf8(m_errorBuffer.constData()).trimmed();
    if (detail.isEmpty())
        detail = QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode)));
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return {QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(m_hopUrl.host())};
    case CURLE_COULDNT_CONNECT:
        // curl has one code for a connection that could not be made; the system's error number
        // tells the causes apart.
        if (m_osErrno == ECONNREFUSED)
            return {QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused")};
        if (m_osErrno == ETIMEDOUT)
            return {QNetworkReply::TimeoutError, QStringLiteral("Connection timed out")};
        return {QNetworkReply::UnknownNetworkError, QStringLiteral("Could not connect: %1").arg(detail)};
    case CURLE_OPERATION_TIMEDOUT:
        return {QNetworkReply::TimeoutError, QStringLiteral("Operation timed out")};
    case CURLE_GOT_NOTHING:
        return {QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed before the server replied")};
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return {QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed (%1)").arg(detail)};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return {QNetworkReply::SslHandshakeFailedError, QStringLiteral("SSL handshake failed: %1").arg(detail)};
    case CURLE_URL_MALFORMAT:
        return {QNetworkReply::ProtocolUnknownError, QStringLiteral("The address cannot be fetched: %1").arg(detail)};
    // Only http and https addresses come here: an unsupported protocol is a
    // reply that is not HTTP at all.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_RANGE_ERROR:
        return {QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply is not valid HTTP: %1").arg(detail)};
    default:
        return {QNetworkReply::UnknownNetworkError, detail};
    }
}
