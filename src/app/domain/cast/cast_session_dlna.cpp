#include "domain/cast/cast_error.h"
#include "domain/cast/cast_session.h"

// The DLNA half of a cast session: UPnP AVTransport control over SOAP.

QCoro::Task<std::unique_ptr<CastSession>> CastSession::connectDlna(CastDevice device)
{
    device.kind = CastDevice::kDlna;
    device.url = std::nullopt; // TODO: the AVTransport control URL
    co_return std::unique_ptr<CastSession>(new CastSession(std::move(device)));
}

QCoro::Task<> CastSession::dlnaControl(QString action, QList<QPair<QString, QString>> arguments)
{
    Q_UNUSED(action);
    Q_UNUSED(arguments);
    throw CastError(QStringLiteral("DLNA device has no AVTransport URL")); // TODO
    co_return;
}

QCoro::Task<> CastSession::dlnaSetUriAndPlay(QString url, std::optional<QString> title)
{
    Q_UNUSED(url);
    Q_UNUSED(title);
    co_return; // TODO
}
