#include "domain/cast/cast_error.h"
#include "domain/cast/cast_session.h"

#include <QSslSocket>

// The Chromecast half of a cast session: the Cast channel over TLS.

QCoro::Task<std::unique_ptr<CastSession>> CastSession::connectChromecast(CastDevice device)
{
    device.kind = CastDevice::kChromecast;
    std::unique_ptr<CastSession> session(new CastSession(std::move(device)));
    co_await session->startCastV2();
    co_return session;
}

QCoro::Task<> CastSession::startCastV2()
{
    throw CastError(QStringLiteral("Chromecast connection is closed")); // TODO
    co_return;
}

QCoro::Task<> CastSession::chromecastLoad(QString url, std::optional<QString> title)
{
    Q_UNUSED(url);
    Q_UNUSED(title);
    co_return; // TODO
}

QCoro::Task<> CastSession::castReceiver(QString type, JsonMap extra)
{
    Q_UNUSED(type);
    Q_UNUSED(extra);
    co_return; // TODO
}

QCoro::Task<> CastSession::castMedia(QString type)
{
    Q_UNUSED(type);
    co_return; // TODO
}

QCoro::Task<> CastSession::castSendNamespace(QString nameSpace, JsonMap message)
{
    Q_UNUSED(nameSpace);
    Q_UNUSED(message);
    co_return; // TODO
}

QCoro::Task<> CastSession::castSendRaw(QByteArray bytes)
{
    Q_UNUSED(bytes);
    throw CastError(QStringLiteral("Chromecast connection is closed")); // TODO
    co_return;
}

void CastSession::drainCastMessages() {}

void CastSession::handleCastPayload(const CastFrame::Message &message)
{
    Q_UNUSED(message);
}
