// Any document as a device description: reading it never fails, and a
// control URL found always lies on the description's host.
#include "domain/cast/device_description.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QUrl base(QStringLiteral("http://192.168.1.20:49152/description.xml"));
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QUrl> control = DeviceDescription::avTransportControlUrl(xml, base);
    if (control && (control->host() != base.host() || control->isRelative()))
        __builtin_trap();
    return 0;
}
