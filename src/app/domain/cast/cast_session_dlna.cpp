#include "domain/cast/cast_error.h"
#include "domain/cast/cast_http.h"
#include "domain/cast/cast_mime.h"
#include "domain/cast/cast_session.h"
#include "domain/cast/device_description.h"
#include "domain/cast/soap.h"
#include "platform/scheduler.h"

#include <QUrl>

// The DLNA half of a cast session: UPnP AVTransport control over SOAP.

namespace {
// The renderer needs a moment to take the new URI before it is told to play.
constexpr qint64 kPlayAfterUriMs = 300;

QCoro::Task<std::optional<QString>> findDlnaControlUrl(std::optional<QString> descriptionUrl)
{
    if (!descriptionUrl)
        co_return std::nullopt;
    const QUrl base(*descriptionUrl, QUrl::StrictMode);
    QCoro::Task<std::optional<QByteArray>> fetch = CastHttp::getText(base, DeviceDescription::kMaxBytes);
    const std::optional<QByteArray> text = co_await std::move(fetch);
    if (!text)
        co_return std::nullopt;
    const std::optional<QUrl> control = DeviceDescription::avTransportControlUrl(*text, base);
    if (!control)
        co_return std::nullopt;
    co_return control->toString(QUrl::FullyEncoded);
}

// One AVTransport action: an HTTP error status or a SOAP fault is a failure
// named after the action ("Play failed: Transition not available").
QCoro::Task<> invokeAction(std::optional<QString> controlUrl, QString action, Soap::Arguments arguments)
{
    if (!controlUrl)
        throw CastError(QStringLiteral("DLNA device has no AVTransport URL"));
    QCoro::Task<WholeReply> post = CastHttp::postSoap(QUrl(*controlUrl), Soap::soapAction(action), Soap::envelope(action, arguments), Soap::kMaxReplyBytes);
    const WholeReply reply = co_await std::move(post);
    const std::optional<QString> failure = Soap::replyFailure(reply.status, reply.body);
    if (failure)
        throw CastError(action + QStringLiteral(" failed: ") + *failure);
}
} // namespace

QCoro::Task<std::unique_ptr<CastSession>> CastSession::connectDlna(CastDevice device)
{
    QCoro::Task<std::optional<QString>> find = findDlnaControlUrl(device.url);
    std::optional<QString> controlUrl = co_await std::move(find);
    device.kind = CastDevice::kDlna;
    device.url = std::move(controlUrl);
    co_return std::unique_ptr<CastSession>(new CastSession(std::move(device)));
}

// The session may be gone when a request ends (the sheet closed meanwhile):
// the control URL is copied first and `this` is not touched after a wait.
QCoro::Task<> CastSession::dlnaControl(QString action, QList<QPair<QString, QString>> arguments)
{
    QCoro::Task<> call = invokeAction(m_device.url, std::move(action), std::move(arguments));
    co_await std::move(call);
}

QCoro::Task<> CastSession::dlnaSetUriAndPlay(QString url, std::optional<QString> title)
{
    const std::optional<QString> controlUrl = m_device.url;
    const QString metadata = Soap::didlMetadata(url, title.value_or(QString()), guessMimeFromUrl(url));
    QCoro::Task<> setUri = invokeAction(controlUrl, QStringLiteral("SetAVTransportURI"),
                                        {{QStringLiteral("InstanceID"), QStringLiteral("0")}, {QStringLiteral("CurrentURI"), url}, {QStringLiteral("CurrentURIMetaData"), metadata}});
    co_await std::move(setUri);
    co_await Scheduler::instance().delay(kPlayAfterUriMs);
    QCoro::Task<> play = invokeAction(controlUrl, QStringLiteral("Play"), {{QStringLiteral("InstanceID"), QStringLiteral("0")}, {QStringLiteral("Speed"), QStringLiteral("1")}});
    co_await std::move(play);
}
