#include "domain/net/streaming_http_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QList>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <array>
#include <memory>

namespace {

constexpr qint64 kChunk = 1024 * 1024;
// The next chunk goes out when less than this waits in the socket's buffer,
// so that the kernel always has data but memory stays at a few chunks.
constexpr qint64 kLowWater = 2 * kChunk;
// What one connection may hold of requests not yet parsed or answered:
// clients send small GETs and HEADs, never bodies.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr int kMaxQueued = 8;
constexpr int kMaxConnections = 32;
const char kConnectionName[] = "clm-stream-connection";

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
    }
}

using Responder = StreamingHttpServer::Responder;

// One kept-alive connection: answers its requests one after the other,
// streaming each file body from disk in large chunks as the socket drains.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, std::shared_ptr<const Responder> responder)
        : QObject(socket), m_socket(socket), m_responder(std::move(responder))
    {
        setObjectName(QLatin1String(kConnectionName));
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
    }

    static Connection *of(QTcpSocket *socket)
    {
        return static_cast<Connection *>(socket->findChild<QObject *>(QLatin1String(kConnectionName), Qt::FindDirectChildrenOnly));
    }

    bool busy() const { return m_file.isOpen() || !m_queue.isEmpty(); }

    void take(HttpStreamRequest request)
    {
        if (m_closing)
            return;
        // Requests sent ahead while a body still streams wait their turn;
        // a client that piles up more than a few is dropped.
        if (m_queue.size() >= kMaxQueued) {
            m_socket->abort();
            return;
        }
        m_queue.enqueue(std::move(request));
        if (!m_file.isOpen())
            next();
    }

private:
    void next()
    {
        while (!m_closing && !m_file.isOpen() && !m_queue.isEmpty())
            begin(m_queue.dequeue());
    }

    HttpStreamReply answer(const HttpStreamRequest &request)
    {
        try {
            return (*m_responder)(request);
        } catch (...) {
            return HttpStreamReply{};
        }
    }

    void begin(const HttpStreamRequest &request)
    {
        m_closeAfter = request.closeAfter;
        const HttpStreamReply reply = answer(request);
        if (reply.filePath.isEmpty()) {
            sendHead(reply.status, reply.headers, reply.body.size());
            if (!request.headOnly && !reply.body.isEmpty())
                m_socket->write(reply.body);
            return finish();
        }
        if (request.headOnly || reply.length <= 0) {
            sendHead(reply.status, reply.headers, qMax<qint64>(reply.length, 0));
            return finish();
        }
        // The first chunk is read before the head goes out, so that a file
        // that cannot be read still gets its 500.
        m_file.setFileName(reply.filePath);
        m_left = reply.length;
        QByteArray *first = m_file.open(QIODevice::ReadOnly) && m_file.seek(reply.start) ? readChunk() : nullptr;
        if (!first) {
            m_file.close();
            sendHead(500, {}, 0);
            return finish();
        }
        sendHead(reply.status, reply.headers, reply.length);
        m_socket->write(*first);
        pump();
    }

    void sendHead(int status, const QByteArray &headers, qint64 length)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n" + headers;
        head += "content-length: " + QByteArray::number(length) + "\r\n";
        if (m_closeAfter)
            head += "connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
    }

    // Reads the next chunk of the body into a buffer the socket no longer
    // holds; none when the read fails.
    QByteArray *readChunk()
    {
        QByteArray *buffer = nullptr;
        for (QByteArray &candidate : m_buffers) {
            if (candidate.isNull() || candidate.isDetached()) {
                buffer = &candidate;
                break;
            }
        }
        if (!buffer) {
            // All still queued in the socket (the low-water mark should
            // prevent it): leave the oldest to the socket and take a new one.
            buffer = &m_buffers[m_oldest];
            m_oldest = (m_oldest + 1) % m_buffers.size();
            *buffer = QByteArray();
        }
        const qint64 want = qMin(kChunk, m_left);
        buffer->resize(want);
        const qint64 got = m_file.read(buffer->data(), want);
        if (got <= 0)
            return nullptr;
        buffer->resize(got);
        m_left -= got;
        return buffer;
    }

    void pump()
    {
        if (!m_file.isOpen())
            return;
        while (m_left > 0 && m_socket->bytesToWrite() < kLowWater) {
            QByteArray *chunk = readChunk();
            if (!chunk) {
                // The head is out: all that is left is to end the response.
                m_closing = true;
                m_file.close();
                m_socket->abort();
                return;
            }
            // Handing over the array itself lets the socket keep it without a copy.
            m_socket->write(*chunk);
        }
        if (m_left <= 0) {
            m_file.close();
            finish();
        }
    }

    void finish()
    {
        if (m_file.isOpen())
            return;
        // The socket still holds the last chunks: let it keep them, and
        // allocate afresh for the next body.
        for (QByteArray &buffer : m_buffers)
            buffer = QByteArray();
        if (m_closeAfter) {
            m_closing = true;
            m_queue.clear();
            m_socket->disconnectFromHost();
            return;
        }
        next();
    }

    QTcpSocket *m_socket;
    std::shared_ptr<const Responder> m_responder;
    QQueue<HttpStreamRequest> m_queue;
    QFile m_file;
    std::array<QByteArray, 4> m_buffers;
    size_t m_oldest = 0;
    qint64 m_left = 0;
    bool m_closeAfter = false;
    bool m_closing = false;
};

// Hands out sockets that buffer little of what the client sends, and keeps
// the number of connections bounded: over the limit, the oldest idle one
// makes room, or the newcomer is turned away.
class BoundedTcpServer : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setReadBufferSize(kReadBufferBytes);
        QList<QTcpSocket *> open;
        for (QTcpSocket *other : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
            if (other != socket && other->state() == QAbstractSocket::ConnectedState)
                open.append(other);
        }
        if (open.size() >= kMaxConnections) {
            QTcpSocket *idle = nullptr;
            for (QTcpSocket *other : open) {
                const Connection *connection = Connection::of(other);
                if (!connection || !connection->busy()) {
                    idle = other;
                    break;
                }
            }
            if (!idle) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            idle->abort();
        }
        addPendingConnection(socket);
    }
};

} // namespace

StreamingHttpServer::StreamingHttpServer(Responder responder) : m_responder(std::make_shared<const Responder>(std::move(responder))) {}

StreamingHttpServer::~StreamingHttpServer()
{
    close();
}

bool StreamingHttpServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    auto *tcp = new BoundedTcpServer();
    if (!tcp->listen(address, port)) {
        if (error)
            *error = tcp->errorString();
        delete tcp;
        return false;
    }
    tcp->setParent(this);
    bind(tcp);
    m_port = tcp->serverPort();
    return true;
}

quint16 StreamingHttpServer::port() const
{
    return m_port;
}

void StreamingHttpServer::close()
{
    const QList<QTcpServer *> listeners = servers();
    for (QTcpServer *tcp : listeners) {
        tcp->close();
        const QList<QTcpSocket *> sockets = tcp->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket *socket : sockets)
            socket->abort();
    }
}

bool StreamingHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return true;
    HttpStreamRequest job;
    job.rawPath = request.url().path(QUrl::FullyEncoded).toUtf8();
    job.headOnly = request.method() == QHttpServerRequest::Method::Head;
    for (const auto &[name, value] : request.headers()) {
        if (!job.range && name.compare("range", Qt::CaseInsensitive) == 0)
            job.range = value;
        if (name.compare("connection", Qt::CaseInsensitive) == 0 && value.toLower().contains("close"))
            job.closeAfter = true;
    }
    Connection *connection = Connection::of(socket);
    if (!connection)
        connection = new Connection(socket, m_responder);
    connection->take(std::move(job));
    return true;
}

void StreamingHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    socket->write("HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n");
}
