#include "domain/cast/cast_error.h"
#include "domain/cast/cast_mime.h"
#include "domain/cast/cast_session.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/scheduler.h"

#include <QSslSocket>

// The Chromecast half of a cast session: the Cast channel over TLS.

namespace {

const QString kReceiverId = QStringLiteral("receiver-0");
// The device's default media receiver application.
const QString kMediaReceiverAppId = QStringLiteral("CC1AD845");

constexpr qint64 kConnectLimitMs = 8000;
constexpr qint64 kLaunchDelayMs = 120;
constexpr qint64 kLaunchWaitMs = 1200;
constexpr qint64 kReadChunkBytes = 64 * 1024;

QString closedText()
{
    return QStringLiteral("Chromecast connection is closed");
}

std::exception_ptr socketFailure(const QSslSocket *socket, QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return std::make_exception_ptr(TlsError(socket->errorString()));
    default:
        return std::make_exception_ptr(NetworkError(socket->errorString()));
    }
}

JsonMap typed(const QString &type)
{
    JsonMap map;
    map.insert(QStringLiteral("type"), type);
    return map;
}

} // namespace

QCoro::Task<std::unique_ptr<CastSession>> CastSession::connectChromecast(CastDevice device)
{
    device.kind = CastDevice::kChromecast;
    std::unique_ptr<CastSession> session(new CastSession(std::move(device)));
    co_await session->startCastV2();
    co_return session;
}

QCoro::Task<> CastSession::startCastV2()
{
    if (m_device.port <= 0 || m_device.port > 65535)
        throw CastError(QStringLiteral("Chromecast device has no valid port"));

    // Not a child of the session: close() hands it to deleteLater, so a send
    // still waiting on it ends on a later turn of the event loop.
    auto *socket = new QSslSocket();
    m_socket = socket;
    // Cast devices present certificates of their own, signed by no
    // authority the system knows: any certificate is taken.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);

    Completer<> ready;
    QObject::connect(socket, &QSslSocket::encrypted, socket, [ready]() mutable { ready.complete(); });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket,
                     [socket, ready](QAbstractSocket::SocketError error) mutable { ready.completeError(socketFailure(socket, error)); });
    QObject::connect(socket, &QObject::destroyed, socket, [ready]() mutable { ready.completeError(CastError(closedText())); });
    socket->connectToHostEncrypted(m_device.host, quint16(m_device.port));
    co_await Scheduler::instance().timeout(ready.task(), kConnectLimitMs, QStringLiteral("Connection timed out"));

    QObject::connect(socket, &QSslSocket::readyRead, this, &CastSession::readCastSocket);
    // A dropped connection leaves the session as it is: the next send fails.
    QObject::connect(socket, &QSslSocket::errorOccurred, this,
                     [socket]() { qCDebug(lcDevices) << "Chromecast connection:" << socket->errorString(); });

    co_await castSendNamespace(CastFrame::kConnectionNamespace, typed(QStringLiteral("CONNECT")));
    co_await Scheduler::instance().delay(kLaunchDelayMs);
    JsonMap launch;
    launch.insert(QStringLiteral("appId"), kMediaReceiverAppId);
    co_await castReceiver(QStringLiteral("LAUNCH"), launch);
    co_await Scheduler::instance().delay(kLaunchWaitMs);
}

QCoro::Task<> CastSession::chromecastLoad(QString url, std::optional<QString> title)
{
    JsonMap metadata;
    metadata.insert(QStringLiteral("type"), 0);
    metadata.insert(QStringLiteral("metadataType"), 0);
    metadata.insert(QStringLiteral("title"), title.value_or(QStringLiteral("Calimora Music")));
    JsonMap media;
    media.insert(QStringLiteral("contentId"), url);
    media.insert(QStringLiteral("streamType"), QStringLiteral("BUFFERED"));
    media.insert(QStringLiteral("contentType"), guessMimeFromUrl(url));
    media.insert(QStringLiteral("metadata"), metadata);
    JsonMap load = typed(QStringLiteral("LOAD"));
    load.insert(QStringLiteral("requestId"), ++m_requestId);
    load.insert(QStringLiteral("autoplay"), true);
    load.insert(QStringLiteral("currentTime"), 0);
    load.insert(QStringLiteral("media"), media);
    co_await castSendNamespace(CastFrame::kMediaNamespace, load, castMediaDestination());
}

QCoro::Task<> CastSession::castReceiver(QString type, JsonMap extra)
{
    extra.insert(QStringLiteral("type"), type);
    extra.insert(QStringLiteral("requestId"), ++m_requestId);
    co_await castSendNamespace(CastFrame::kReceiverNamespace, extra, kReceiverId);
}

QCoro::Task<> CastSession::castMedia(QString type)
{
    JsonMap message = typed(type);
    message.insert(QStringLiteral("requestId"), ++m_requestId);
    if (m_castMediaSessionId)
        message.insert(QStringLiteral("mediaSessionId"), *m_castMediaSessionId);
    co_await castSendNamespace(CastFrame::kMediaNamespace, message, castMediaDestination());
}

QCoro::Task<> CastSession::castSendNamespace(QString nameSpace, JsonMap message, QString destinationId)
{
    const QString json = QString::fromUtf8(Json::write(message));
    co_await castSendRaw(CastFrame::encode(nameSpace, json, m_sourceId, destinationId));
}

QCoro::Task<> CastSession::castSendRaw(QByteArray bytes)
{
    if (m_closed || !m_socket)
        throw CastError(closedText());
    // From here on only locals: the session may be gone when a wait ends.
    QPointer<QSslSocket> socket = m_socket;
    QPointer<CastSession> self(this);
    if (socket->state() != QAbstractSocket::ConnectedState || socket->write(bytes) != bytes.size())
        throw NetworkError(socket->errorString());

    auto unsent = [](const QSslSocket *s) { return s->bytesToWrite() + s->encryptedBytesToWrite(); };
    while (socket && unsent(socket) > 0) {
        Completer<> progress;
        QSslSocket *raw = socket;
        const QList<QMetaObject::Connection> links{
            QObject::connect(raw, &QSslSocket::bytesWritten, raw, [progress]() mutable { progress.complete(); }),
            QObject::connect(raw, &QSslSocket::encryptedBytesWritten, raw, [progress]() mutable { progress.complete(); }),
            QObject::connect(raw, &QSslSocket::errorOccurred, raw,
                             [raw, progress](QAbstractSocket::SocketError error) mutable { progress.completeError(socketFailure(raw, error)); }),
            QObject::connect(raw, &QSslSocket::disconnected, raw,
                             [raw, self, progress]() mutable {
                                 if (!self || self->m_closed)
                                     progress.completeError(CastError(closedText()));
                                 else
                                     progress.completeError(NetworkError(raw->errorString()));
                             }),
            QObject::connect(raw, &QObject::destroyed, raw, [progress]() mutable { progress.completeError(CastError(closedText())); }),
        };
        auto unlink = [&links]() {
            for (const QMetaObject::Connection &link : links)
                QObject::disconnect(link);
        };
        try {
            co_await progress.future();
        } catch (...) {
            unlink();
            throw;
        }
        unlink();
    }
    if (!socket)
        throw CastError(closedText());
}

void CastSession::readCastSocket()
{
    QPointer<CastSession> self(this);
    while (self && !m_closed && m_socket && m_socket->bytesAvailable() > 0) {
        m_rx.feed(m_socket->read(kReadChunkBytes));
        drainCastMessages();
    }
}

void CastSession::drainCastMessages()
{
    QPointer<CastSession> self(this);
    while (self && !m_closed) {
        std::optional<CastFrame::Message> message = m_rx.next();
        if (!message)
            break;
        handleCastPayload(*message);
    }
    if (self && !m_closed && m_rx.failed()) {
        qCDebug(lcDevices) << "Chromecast sent a record over" << CastFrame::kMaxRecordBytes << "bytes; closing";
        close();
    }
}

void CastSession::handleCastPayload(const CastFrame::Message &message)
{
    if (message.payload.isEmpty())
        return;
    // Malformed UTF-8 is replaced before the text is read as JSON.
    const std::optional<JsonValue> parsed = Json::parse(QString::fromUtf8(message.payload).toUtf8());
    if (!parsed || !parsed->isMap())
        return;
    const JsonMap payload = parsed->toMap();
    QPointer<CastSession> self(this);
    followCastMessage(message, payload);
    if (self && !m_closed)
        Q_EMIT messageReceived(payload);
}

void CastSession::followCastMessage(const CastFrame::Message &message, const JsonMap &payload)
{
    const QString type = payload.value(QStringLiteral("type")).toString();
    if (message.nameSpace == CastFrame::kHeartbeatNamespace && type == QLatin1String("PING")) {
        const QString to = message.sourceId.isEmpty() ? kReceiverId : message.sourceId;
        fireAndForget(castSendNamespace(CastFrame::kHeartbeatNamespace, typed(QStringLiteral("PONG")), to));
        return;
    }
    if (message.nameSpace == CastFrame::kReceiverNamespace && type == QLatin1String("RECEIVER_STATUS")) {
        const JsonList apps = payload.value(QStringLiteral("status")).toMap().value(QStringLiteral("applications")).toArray();
        for (const JsonValue &app : apps) {
            const JsonMap entry = app.toMap();
            const JsonValue transport = entry.value(QStringLiteral("transportId"));
            if (entry.value(QStringLiteral("appId")).toString() != kMediaReceiverAppId || !transport.isString()
                || transport.toString().isEmpty())
                continue;
            if (m_castTransportId != transport.toString()) {
                // A new application instance: media go to its transport,
                // which wants a connection of its own first.
                m_castTransportId = transport.toString();
                m_castMediaSessionId.reset();
                fireAndForget(castSendNamespace(CastFrame::kConnectionNamespace, typed(QStringLiteral("CONNECT")), *m_castTransportId));
            }
            return;
        }
        return;
    }
    if (message.nameSpace == CastFrame::kMediaNamespace && type == QLatin1String("MEDIA_STATUS")) {
        for (const JsonValue &status : payload.value(QStringLiteral("status")).toArray()) {
            const JsonValue id = status.toMap().value(QStringLiteral("mediaSessionId"));
            if (id.isInteger()) {
                m_castMediaSessionId = id.toInteger();
                return;
            }
        }
    }
}

QString CastSession::castMediaDestination() const
{
    return m_castTransportId.value_or(kReceiverId);
}
