#include "domain/cast/cast_session.h"

#include <QSslSocket>
#include <QUrl>

CastSession::CastSession(CastDevice device) : m_device(std::move(device)) {}

CastSession::~CastSession()
{
    close();
}

QCoro::Task<std::unique_ptr<CastSession>> CastSession::connect(CastDevice device)
{
    if (device.isChromecast())
        co_return co_await connectChromecast(std::move(device));
    co_return co_await connectDlna(std::move(device));
}

void CastSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

QCoro::Task<> CastSession::playUrl(QString url, std::optional<QString> title)
{
    // A renderer is never handed credentials.
    QUrl parsed(url);
    if (parsed.isValid() && !parsed.userInfo().isEmpty()) {
        parsed.setUserInfo(QString());
        url = parsed.toString(QUrl::FullyEncoded);
    }
    if (isChromecast())
        co_await chromecastLoad(std::move(url), std::move(title));
    else
        co_await dlnaSetUriAndPlay(std::move(url), std::move(title));
}

QCoro::Task<> CastSession::pause()
{
    if (isChromecast()) {
        co_await castMedia(QStringLiteral("PAUSE"));
    } else {
        QCoro::Task<> call = dlnaControl(QStringLiteral("Pause"), {{QStringLiteral("InstanceID"), QStringLiteral("0")}});
        co_await std::move(call);
    }
}

QCoro::Task<> CastSession::resume()
{
    if (isChromecast()) {
        co_await castMedia(QStringLiteral("PLAY"));
    } else {
        QCoro::Task<> call = dlnaControl(QStringLiteral("Play"), {{QStringLiteral("InstanceID"), QStringLiteral("0")}, {QStringLiteral("Speed"), QStringLiteral("1")}});
        co_await std::move(call);
    }
}

QCoro::Task<> CastSession::stop()
{
    if (isChromecast()) {
        co_await castReceiver(QStringLiteral("STOP_APPLICATION"));
    } else {
        QCoro::Task<> call = dlnaControl(QStringLiteral("Stop"), {{QStringLiteral("InstanceID"), QStringLiteral("0")}});
        co_await std::move(call);
    }
}
