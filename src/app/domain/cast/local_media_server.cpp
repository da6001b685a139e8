#include "domain/cast/local_media_server.h"

#include "domain/cast/cast_mime.h"
#include "domain/cast/media_request.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QList>
#include <QNetworkInterface>
#include <QPointer>
#include <QQueue>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <array>

namespace {

constexpr qint64 kChunk = 1024 * 1024;
// The next chunk goes out when less than this waits in the socket's buffer,
// so that the kernel always has data but memory stays at a few chunks.
constexpr qint64 kLowWater = 2 * kChunk;
// What one connection may hold of requests not yet parsed or answered: a
// renderer sends small GETs and HEADs, never bodies.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr int kMaxQueued = 8;
constexpr int kMaxConnections = 32;
const char kConnectionName[] = "clm-media-connection";

// What every connection serves: fixed when the server starts.
struct Served {
    QString filePath;
    QString token;
    QByteArray mime;
};

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
    }
}

// One kept-alive connection: answers its requests one after the other,
// streaming each body from disk in large chunks as the socket drains.
class Connection : public QObject {
public:
    struct Job {
        QByteArray rawPath;
        std::optional<QByteArray> range;
        bool headOnly = false;
        bool closeAfter = false;
    };

    Connection(QTcpSocket *socket, std::shared_ptr<const Served> served)
        : QObject(socket), m_socket(socket), m_served(std::move(served))
    {
        setObjectName(QLatin1String(kConnectionName));
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
    }

    static Connection *of(QTcpSocket *socket)
    {
        return static_cast<Connection *>(socket->findChild<QObject *>(QLatin1String(kConnectionName), Qt::FindDirectChildrenOnly));
    }

    bool busy() const { return m_file.isOpen() || !m_queue.isEmpty(); }

    void take(Job job)
    {
        if (m_closing)
            return;
        // Requests sent ahead while a body still streams wait their turn;
        // a client that piles up more than a few is dropped.
        if (m_queue.size() >= kMaxQueued) {
            m_socket->abort();
            return;
        }
        m_queue.enqueue(std::move(job));
        if (!m_file.isOpen())
            next();
    }

private:
    void next()
    {
        while (!m_closing && !m_file.isOpen() && !m_queue.isEmpty())
            begin(m_queue.dequeue());
    }

    void begin(const Job &job)
    {
        m_file.setFileName(m_served->filePath);
        const bool opened = m_file.open(QIODevice::ReadOnly);
        const MediaRequest::Plan plan = MediaRequest::plan(job.rawPath, job.range, m_served->token, opened ? m_file.size() : 0);
        m_closeAfter = job.closeAfter;
        if (plan.status == 403 || !opened) {
            m_file.close();
            sendHead(plan.status == 403 ? 403 : 500, {});
            return finish();
        }
        QByteArray headers = "content-type: " + m_served->mime + "\r\naccept-ranges: bytes\r\n";
        if (plan.status == 416) {
            m_file.close();
            sendHead(416, headers + "content-range: bytes */" + QByteArray::number(plan.size) + "\r\n");
            return finish();
        }
        if (plan.status == 206) {
            headers += "content-range: bytes " + QByteArray::number(plan.start) + '-' + QByteArray::number(plan.start + plan.length - 1) + '/'
                + QByteArray::number(plan.size) + "\r\n";
        }
        headers += "content-length: " + QByteArray::number(plan.length) + "\r\n";
        if (job.headOnly || plan.length == 0) {
            m_file.close();
            sendHead(plan.status, headers, false);
            return finish();
        }
        // The first chunk is read before the head goes out, so that a file
        // that cannot be read still gets its 500.
        m_left = plan.length;
        QByteArray *first = m_file.seek(plan.start) ? readChunk() : nullptr;
        if (!first) {
            m_file.close();
            sendHead(500, {});
            return finish();
        }
        sendHead(plan.status, headers, false);
        m_socket->write(*first);
        pump();
    }

    // Writes the status line and the headers; without `withLength`, an empty body.
    void sendHead(int status, const QByteArray &headers, bool withLength = true)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n" + headers;
        if (withLength)
            head += "content-length: 0\r\n";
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
    std::shared_ptr<const Served> m_served;
    QQueue<Job> m_queue;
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
class MediaTcpServer : public QTcpServer {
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

class MediaHttpServer : public QAbstractHttpServer {
public:
    explicit MediaHttpServer(std::shared_ptr<const Served> served) : m_served(std::move(served)) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return true;
        Connection::Job job;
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
            connection = new Connection(socket, m_served);
        connection->take(std::move(job));
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override
    {
        socket->write("HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n");
    }

private:
    std::shared_ptr<const Served> m_served;
};

// "clm-" and 128 bits from the system's cryptographic source, in lower-case hex:
// the only thing that keeps other machines from fetching the file.
QString newToken()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    return QStringLiteral("clm-") + QString::fromLatin1(bytes.toHex());
}

// An IPv4 address by which other machines on the network reach this one:
// the first of an interface that is up, running and not the loopback.
QString lanAddress()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace

LocalMediaServer::LocalMediaServer(QString filePath, QString token) : m_filePath(std::move(filePath)), m_token(std::move(token)) {}

LocalMediaServer::~LocalMediaServer()
{
    close();
}

std::unique_ptr<LocalMediaServer> LocalMediaServer::start(const QString &filePath)
{
    std::unique_ptr<LocalMediaServer> server(new LocalMediaServer(filePath, newToken()));
    // As a file URL, so that a "#" or "?" in the name stays part of the path.
    server->m_mime = guessMimeFromUrl(QUrl::fromLocalFile(filePath).toString());
    auto served = std::make_shared<Served>();
    served->filePath = filePath;
    served->token = server->m_token;
    served->mime = server->m_mime.toLatin1();
    auto http = std::make_unique<MediaHttpServer>(std::move(served));
    auto *tcp = new MediaTcpServer();
    tcp->setParent(http.get());
    if (!tcp->listen(QHostAddress::AnyIPv4, 0))
        return nullptr;
    http->bind(tcp);
    server->m_port = tcp->serverPort();
    server->m_http = std::move(http);
    return server;
}

QString LocalMediaServer::url()
{
    if (m_url.isEmpty()) {
        m_url = QStringLiteral("http://%1:%2/%3/%4")
                    .arg(lanAddress())
                    .arg(m_port)
                    .arg(m_token, QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(m_filePath).fileName())));
    }
    return m_url;
}

quint16 LocalMediaServer::port() const
{
    return m_port;
}

void LocalMediaServer::close()
{
    if (!m_http)
        return;
    const QList<QTcpServer *> servers = m_http->servers();
    for (QTcpServer *tcp : servers) {
        tcp->close();
        const QList<QTcpSocket *> sockets = tcp->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket *socket : sockets)
            socket->abort();
    }
    m_http.reset();
}
