#include "domain/cast/device_description.h"

namespace DeviceDescription {

std::optional<QUrl> avTransportControlUrl(const QByteArray &xml, const QUrl &descriptionUrl)
{
    Q_UNUSED(xml);
    Q_UNUSED(descriptionUrl);
    return std::nullopt; // TODO
}

} // namespace DeviceDescription
