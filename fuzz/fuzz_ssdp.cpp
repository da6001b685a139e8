// Any datagram as an SSDP reply: parsing and classifying never fail, and a
// device found always has a host, a kind and a usable port.
#include "domain/cast/ssdp.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Ssdp::Reply> reply = Ssdp::parseReply(datagram);
    if (!reply)
        return 0;
    if (reply->location.isEmpty())
        __builtin_trap();
    const std::optional<CastDevice> device = Ssdp::tryParseCastDevice(reply->location, reply->server, reply->searchTarget);
    if (device && (device->host.isEmpty() || device->port <= 0 || device->port > 65535 || (device->kind != CastDevice::kDlna && device->kind != CastDevice::kChromecast)))
        __builtin_trap();
    return 0;
}
