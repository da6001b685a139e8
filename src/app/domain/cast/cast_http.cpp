#include "domain/cast/cast_http.h"

namespace CastHttp {

namespace {
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

QCoro::Task<std::optional<QByteArray>> getText(QUrl url, qint64 maxBytes)
{
    if (!isWebUrl(url))
        co_return std::nullopt;
    WholeReply::Request request;
    request.url = std::move(url);
    request.headers = {{"Accept", "text/xml, application/xml, text/html"}};
    request.timeoutMs = kTimeoutMs;
    request.idle = true;
    request.maxBytes = maxBytes;
    request.sameOriginRedirects = true;
    request.direct = true;
    try {
        QCoro::Task<WholeReply> sent = WholeReply::send(std::move(request));
        WholeReply reply = co_await std::move(sent);
        co_return std::move(reply.body);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<WholeReply> postSoap(QUrl url, QByteArray soapAction, QByteArray body, qint64 maxBytes)
{
    WholeReply::Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""}, {"SOAPAction", soapAction}};
    request.body = std::move(body);
    request.timeoutMs = kTimeoutMs;
    request.idle = true;
    request.maxBytes = maxBytes;
    request.direct = true;
    QCoro::Task<WholeReply> sent = WholeReply::send(std::move(request));
    co_return co_await std::move(sent);
}

} // namespace CastHttp
