#include "domain/cast/ssdp.h"

namespace Ssdp {

QByteArray searchRequest(const QString &searchTarget)
{
    Q_UNUSED(searchTarget);
    return {}; // TODO
}

std::optional<Reply> parseReply(const QByteArray &datagram)
{
    Q_UNUSED(datagram);
    return std::nullopt; // TODO
}

std::optional<CastDevice> tryParseCastDevice(const QString &location, const QString &server, const QString &searchTarget)
{
    Q_UNUSED(location);
    Q_UNUSED(server);
    Q_UNUSED(searchTarget);
    return std::nullopt; // TODO
}

} // namespace Ssdp
