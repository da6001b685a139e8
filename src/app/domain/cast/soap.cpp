#include "domain/cast/soap.h"

namespace Soap {

QString xmlEscape(const QString &text)
{
    return text; // TODO
}

QByteArray envelope(const QString &action, const Arguments &arguments)
{
    Q_UNUSED(action);
    Q_UNUSED(arguments);
    return {}; // TODO
}

QByteArray soapAction(const QString &action)
{
    return '"' + (kAvTransport + u'#' + action).toUtf8() + '"';
}

QString didlMetadata(const QString &url, const QString &title, const QString &mimeType)
{
    Q_UNUSED(url);
    Q_UNUSED(title);
    Q_UNUSED(mimeType);
    return {}; // TODO
}

std::optional<QString> replyFailure(int status, const QByteArray &body)
{
    Q_UNUSED(status);
    Q_UNUSED(body);
    return std::nullopt; // TODO
}

} // namespace Soap
