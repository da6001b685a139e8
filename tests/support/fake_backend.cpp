/*
 * Serves canned HTTP answers and web sockets to a client under test. A request is recorded,
 * announced by signal, matched to a route, answered by that route's handler, the fallback or a
 * 404, and then written to the socket by hand, where delays, stalls, short bodies and byte ranges
 * are played out. Large bodies go through a streamer that follows the socket's progress. Web
 * sockets are kept in a list whose indexes name them in signals and accessors; acceptWebSockets
 * must be called before upgrades are taken.
 */
#include "fake_backend.h"

#include <QBuffer>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <memory>

// Returns the first header of that name, ignoring case. An absent header and an empty one both
// give an empty array; hasHeader tells them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString RecordedRequest::queryValue(const QString &name) const
{
    // The raw query is split before decoding, so an encoded "&" or "=" stays inside its value: in
    // "a=1%262&b", a gives "1&2" and b, having no "=", gives a null string. The first matching key
    // wins.
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(pair.left(eq < 0 ? pair.size() : eq).toUtf8());
        if (key == name)
            return eq < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
    }
    return QString();
}

QJsonValue RecordedRequest::json() const
{
    // Brackets let a bare value be parsed as a document: 5 becomes [5] and comes back as 5. An
    // empty body gives no element and "1,2" gives two, so both return Undefined, as does malformed
    // text.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]");
    return doc.isArray() && doc.array().size() == 1 ? doc.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

FakeResponse FakeResponse::json(const QJsonValue &value, int status)
{
    FakeResponse r;
    r.status = status;
    // The value is wrapped in an array so that scalars can be written too; the compact text then
    // loses its first and last character, so [true] becomes true.
    const QJsonDocument doc = QJsonDocument(QJsonArray{value});
    QByteArray text = doc.toJson(QJsonDocument::Compact);
    r.body = text.mid(1, text.size() - 2);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

FakeResponse FakeResponse::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
    return r;
}

FakeResponse FakeResponse::empty(int status)
{
    FakeResponse r;
    r.status = status;
    return r;
}

FakeResponse FakeResponse::file(const QString &path, const QByteArray &contentType)
{
    FakeResponse r;
    r.filePath = path;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
    return r;
}

FakeBackend::FakeBackend(QObject *parent) : QAbstractHttpServer(parent) {}

FakeBackend::~FakeBackend()
{
    // The sockets go first, without telling anyone.
    for (auto &entry : m_sockets)
        if (entry->socket)
            entry->socket->disconnect(this);
    // With the connections cut above, a socket that closes while being destroyed cannot reach the
    // handlers that index this list.
    m_sockets.clear();
}

void FakeBackend::acceptWebSockets()
{
    // A second connection would run takeWebSockets twice for each signal.
    if (m_acceptingSockets)
        return;
    m_acceptingSockets = true;
    // The server upgrades a request only while this signal has a receiver.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &FakeBackend::takeWebSockets);
}

void FakeBackend::takeWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket)
            continue;
        auto entry = std::make_unique<SocketEntry>();
        const QUrl url = socket->requestUrl();
        entry->request.method = QStringLiteral("GET");
        entry->request.path = url.path();
        entry->request.query = url.query(QUrl::FullyEncoded);
        const QNetworkRequest request = socket->request();
        for (const QByteArray &name : request.rawHeaderList())
            entry->request.headers.append(qMakePair(name, request.rawHeader(name)));
        // Entries stay until destruction, even after a close, so an index captured by the handlers
        // below keeps naming the same socket.
        const int index = int(m_sockets.size());
        QWebSocket *raw = socket.get();
        entry->socket = std::move(socket);
        m_sockets.push_back(std::move(entry));
        connect(raw, &QWebSocket::textMessageReceived, this, [this, index](const QString &text) {
            m_sockets[size_t(index)]->messages.append(text);
            Q_EMIT socketMessage(index, text);
        });
        connect(raw, &QWebSocket::disconnected, this, [this, index]() {
            SocketEntry &closed = *m_sockets[size_t(index)];
            if (!closed.open)
                return;
            closed.open = false;
            Q_EMIT socketClosed(index);
        });
        if (m_verbose) // the path only: the query may carry a token
            QTextStream(stderr) << "WS " << url.path() << '\n';
        Q_EMIT socketConnected(index);
    }
}

QWebSocket *FakeBackend::socketAt(int index) const
{
    // An index out of range gives null; a closed socket is still returned, so the senders check
    // socketOpen as well.
    if (index < 0 || size_t(index) >= m_sockets.size())
        return nullptr;
    return m_sockets[size_t(index)]->socket.get();
}

RecordedRequest FakeBackend::socketRequest(int index) const
{
    if (index < 0 || size_t(index) >= m_sockets.size())
        return RecordedRequest();
    return m_sockets[size_t(index)]->request;
}

QStringList FakeBackend::socketMessages(int index) const
{
    if (index < 0 || size_t(index) >= m_sockets.size())
        return QStringList();
    return m_sockets[size_t(index)]->messages;
}

bool FakeBackend::socketOpen(int index) const
{
    return index >= 0 && size_t(index) < m_sockets.size() && m_sockets[size_t(index)]->open;
}

void FakeBackend::sendToSocket(int index, const QString &text)
{
    if (QWebSocket *socket = socketAt(index); socket && socketOpen(index))
        socket->sendTextMessage(text);
}

void FakeBackend::closeSocket(int index)
{
    if (QWebSocket *socket = socketAt(index); socket && socketOpen(index))
        socket->close();
}

void FakeBackend::closeSocket(int index, const QString &reason)
{
    if (QWebSocket *socket = socketAt(index); socket && socketOpen(index))
        socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
}

quint16 FakeBackend::start(quint16 port, const QHostAddress &address)
{
    // Port 0 lets the system choose a free port. listen returns the port in use, or 0 on failure,
    // and baseUrl builds on it, so start comes first.
    m_port = listen(address, port);
    return m_port;
}

QString FakeBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FakeBackend::on(const QString &method, const QString &path, Handler handler)
{
    // A later route for the same method and path replaces the earlier one.
    for (Route &route : m_routes) {
        if (route.method == method && route.path == path) {
            route.handler = std::move(handler);
            return;
        }
    }
    m_routes.append(Route{method, path, std::move(handler)});
}

void FakeBackend::on(const QString &method, const QString &path, const FakeResponse &response)
{
    on(method, path, [response](const RecordedRequest &) { return response; });
}

void FakeBackend::onSequence(const QString &method, const QString &path, QList<FakeResponse> responses)
{
    // Copies of the handler share this queue through the pointer. Responses are taken in turn and
    // the last one stays: {A, B} answers A, B, B and so on, and an empty list answers 500.
    auto queue = std::make_shared<QList<FakeResponse>>(std::move(responses));
    on(method, path, [queue](const RecordedRequest &) {
        if (queue->size() > 1)
            return queue->takeFirst();
        return queue->isEmpty() ? FakeResponse::empty(500) : queue->first();
    });
}

void FakeBackend::clearRoutes() { m_routes.clear(); }

bool FakeBackend::hasRoute(const QString &method, const QString &path) const
{
    return std::any_of(m_routes.cbegin(), m_routes.cend(), [&](const Route &r) { return r.method == method && r.path == path; });
}

QList<RecordedRequest> FakeBackend::requests(const QString &method, const QString &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_log)
        if (r.method == method && r.path == path)
            out.append(r);
    return out;
}

int FakeBackend::count(const QString &method, const QString &path) const { return int(requests(method, path).size()); }

namespace {
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Connect: return QStringLiteral("CONNECT");
    case QHttpServerRequest::Method::Trace: return QStringLiteral("TRACE");
    default: return QStringLiteral("UNKNOWN");
    }
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool matches(const QString &pattern, const QString &path)
{
    if (pattern.endsWith(QLatin1Char('*')))
        return path.startsWith(pattern.left(pattern.size() - 1));
    return pattern == path;
}

// Streams a body (a file, a byte range of it, or bytes in memory) on a
// socket in chunks, driven by bytesWritten so memory stays flat and no turn
// of the event loop copies more than two chunks.
class BodyStreamer : public QObject {
public:
    // The socket is the parent, so an unfinished streamer dies with it. `from` and `length` select
    // the part of the source to send. The first pump runs right here, so a short body may be
    // finished and the deletion scheduled when the constructor returns.
    BodyStreamer(QTcpSocket *socket, std::unique_ptr<QIODevice> source, qint64 from, qint64 length, qint64 chunk,
                 std::optional<qint64> stallAfter, bool closeAfter)
        : QObject(socket), m_socket(socket), m_source(std::move(source)), m_chunk(chunk), m_left(length),
          m_stallAfter(stallAfter), m_close(closeAfter)
    {
        m_source->open(QIODevice::ReadOnly);
        m_source->seek(from);
        connect(socket, &QTcpSocket::bytesWritten, this, &BodyStreamer::pump);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        pump();
    }

private:
    void pump()
    {
        // Tops the socket up while less than two chunks are waiting; with 64 KiB chunks it pauses
        // at 128 KiB or more and resumes on the next bytesWritten.
        while (m_left > 0 && m_socket->bytesToWrite() < 2 * m_chunk) {
            qint64 n = qMin(m_chunk, m_left);
            // Caps the total sent, not the single chunk: with a limit of 100, the first pass sends
            // at most 100 bytes, and once they are out n is 0 and sending stops.
            if (m_stallAfter)
                n = qMin(n, *m_stallAfter - m_sent);
            if (n <= 0) {
                if (m_close)
                    m_socket->disconnectFromHost();
                // Deletion is deferred, so the signals are cut now; otherwise a late bytesWritten
                // would run pump again. Without m_close the connection stays open and the client
                // keeps waiting for the rest.
                disconnect(m_socket, nullptr, this, nullptr);
                deleteLater();
                return;
            }
            // One buffer for every chunk: a fresh allocation per chunk
            // costs more than the copy.
            if (m_buffer.isEmpty())
                m_buffer.resize(m_chunk);
            const qint64 got = m_source->read(m_buffer.data(), n);
            // The source ended early or could not be read. Closing tells the client that the body
            // is incomplete; it would otherwise wait for the rest.
            if (got <= 0) {
                m_socket->disconnectFromHost();
                deleteLater();
                return;
            }
            m_socket->write(m_buffer.constData(), got);
            m_left -= got;
            m_sent += got;
        }
        // Everything has been handed to the socket, which sends what it still buffers by itself. A
        // zero length comes straight here.
        if (m_left <= 0) {
            disconnect(m_socket, nullptr, this, nullptr);
            deleteLater();
        }
    }

    QTcpSocket *m_socket;
    std::unique_ptr<QIODevice> m_source;
    qint64 m_chunk;
    QByteArray m_buffer;
    qint64 m_left;
    qint64 m_sent = 0;
    std::optional<qint64> m_stallAfter;
    bool m_close;
};
} // namespace

bool FakeBackend::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // An upgrade to a web socket is taken without an answer: the server then
    // completes the handshake and hands the socket over (see acceptWebSockets).
    if (m_acceptingSockets && request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) == 0)
        return true;
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.rawPath = request.url().path(QUrl::FullyEncoded);
    recorded.query = request.url().query(QUrl::FullyEncoded);
    recorded.headers = request.headers();
    recorded.body = request.body();
    // The request is logged before its handler runs, so a handler that asks count finds the
    // current request included. Upgrades return earlier and are found through socketRequest
    // instead.
    m_log.append(recorded);
    if (m_verbose)
        QTextStream(stderr) << recorded.method << ' ' << recorded.path << (recorded.query.isEmpty() ? QString() : QLatin1Char('?') + recorded.query) << '\n';
    Q_EMIT requestReceived(recorded);

    // Most specific route first: exact paths, then the longest prefix.
    const Route *best = nullptr;
    for (const Route &route : m_routes) {
        if (route.method != recorded.method || !matches(route.path, recorded.path))
            continue;
        if (!best || (!route.path.endsWith(QLatin1Char('*')) && best->path.endsWith(QLatin1Char('*')))
            || (route.path.endsWith(QLatin1Char('*')) && best->path.endsWith(QLatin1Char('*')) && route.path.size() > best->path.size()))
            best = &route;
    }
    FakeResponse response;
    if (best)
        response = best->handler(recorded);
    else if (m_fallback)
        response = m_fallback(recorded);
    else
        response = FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not Found")}}, 404);
    respond(socket, recorded, response);
    return true;
}

void FakeBackend::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

void FakeBackend::respond(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response)
{
    // Nothing is written and the socket stays open, so the client is left waiting.
    if (response.hang)
        return;
    if (response.delayMs > 0) {
        // The client may leave during the delay and the socket be destroyed; guard then turns null
        // and the answer is dropped. Request and response are captured by copy because the
        // caller's are gone by then.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, request, response]() {
            if (guard)
                sendNow(guard, request, response);
        });
        return;
    }
    sendNow(socket, request, response);
}

void FakeBackend::sendNow(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response)
{
    int status = response.status;
    qint64 from = 0;
    qint64 total = response.body.size();
    QList<QPair<QByteArray, QByteArray>> headers = response.headers;
    if (!response.filePath.isEmpty()) {
        QFile file(response.filePath);
        if (!file.exists()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        total = file.size();
        headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        // A single range is understood; a list such as "bytes=0-1,4-5" does not match and gets the
        // whole file with 200. Bodies in memory ignore Range.
        static const QRegularExpression range(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
        const auto m = range.match(QString::fromLatin1(request.header("Range")));
        if (m.hasMatch() && status == 200) {
            const qint64 size = total;
            qint64 start = m.captured(1).isEmpty() ? -1 : m.captured(1).toLongLong();
            // In a 10-byte file, "bytes=2-5" sends 4 bytes from offset 2, "bytes=8-" sends the
            // last 2, and "bytes=2-50" is cut to end at 9.
            qint64 end = m.captured(2).isEmpty() ? size - 1 : qMin(size - 1, m.captured(2).toLongLong());
            if (start < 0) { // suffix range
                // "bytes=-3" on 10 bytes starts at 7; a suffix longer than the file starts at 0.
                start = qMax<qint64>(0, size - m.captured(2).toLongLong());
                end = size - 1;
            }
            // This also catches an empty file, where start 0 is not below size 0.
            if (start >= size || start > end) {
                socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            status = 206;
            from = start;
            total = end - start + 1;
            headers.append(qMakePair(QByteArray("Content-Range"), QByteArray(QByteArray("bytes ") + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + QByteArray::number(size))));
        }
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.declaredLength.value_or(total)) + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    // HEAD gets the headers, including the length, but no body. Route methods are compared
    // exactly, so a GET route does not answer HEAD.
    if (request.method == QLatin1String("HEAD"))
        return;
    if (!response.filePath.isEmpty()) {
        new BodyStreamer(socket, std::make_unique<QFile>(response.filePath), from, total, 512 * 1024, response.stallAfterBytes,
                         response.closeAfterPartial);
        return;
    }
    // A large body in memory goes out in small steps: written whole, its
    // copy into the socket's buffer would hold the event loop up.
    static constexpr qint64 kBodyChunk = 64 * 1024;
    // A 300 KiB body is streamed in five steps, while one of exactly 256 KiB is written whole.
    // Bodies with a stall, an early close or a declared length take the simple path below, which
    // handles those options.
    if (total > 4 * kBodyChunk && !response.stallAfterBytes && !response.closeAfterPartial && !response.declaredLength) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(response.body);
        new BodyStreamer(socket, std::move(buffer), 0, total, kBodyChunk, std::nullopt, false);
        return;
    }
    QByteArray body = response.body;
    // Unless declaredLength replaces it, Content-Length still names the full size, so the client
    // goes on expecting the rest.
    if (response.stallAfterBytes)
        body = body.left(*response.stallAfterBytes);
    socket->write(body);
    // With a declared 100 and a body of 40, the client gets 40 bytes and then the end of the
    // connection, not an endless wait. disconnectFromHost lets pending data go out first.
    if (response.closeAfterPartial || (response.declaredLength && *response.declaredLength != total))
        socket->disconnectFromHost();
}
