#include "domain/cast/local_media_server.h"

#include "domain/cast/cast_mime.h"
#include "domain/cast/media_request.h"
#include "domain/net/streaming_http_server.h"

#include <QFileInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QUrl>

#include <array>

namespace {

// What every request gets: fixed when the server starts.
struct Served {
    QString filePath;
    QString token;
    QByteArray mime;
};

HttpStreamReply answer(const Served &served, const HttpStreamRequest &request)
{
    const QFileInfo info(served.filePath);
    const bool readable = info.isFile() && info.isReadable();
    const MediaRequest::Plan plan = MediaRequest::plan(request.rawPath, request.range, served.token, readable ? info.size() : 0);
    HttpStreamReply reply;
    if (plan.status == 403 || !readable) {
        reply.status = plan.status == 403 ? 403 : 500;
        return reply;
    }
    reply.status = plan.status;
    reply.headers = "content-type: " + served.mime + "\r\naccept-ranges: bytes\r\n";
    if (plan.status == 416) {
        reply.headers += "content-range: bytes */" + QByteArray::number(plan.size) + "\r\n";
        return reply;
    }
    if (plan.status == 206) {
        reply.headers += "content-range: bytes " + QByteArray::number(plan.start) + '-' + QByteArray::number(plan.start + plan.length - 1) + '/'
            + QByteArray::number(plan.size) + "\r\n";
    }
    reply.filePath = served.filePath;
    reply.start = plan.start;
    reply.length = plan.length;
    return reply;
}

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
    Served served{filePath, server->m_token, server->m_mime.toLatin1()};
    auto http = std::make_unique<StreamingHttpServer>([served](const HttpStreamRequest &request) { return answer(served, request); });
    if (!http->listen(QHostAddress::AnyIPv4, 0))
        return nullptr;
    server->m_port = http->port();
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
    m_http->close();
    m_http.reset();
}
