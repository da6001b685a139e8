#include "domain/cast/device_description.h"

#include <QXmlStreamReader>

namespace DeviceDescription {

namespace {
const QString kAvTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
} // namespace

std::optional<QUrl> avTransportControlUrl(const QByteArray &xml, const QUrl &descriptionUrl)
{
    if (xml.size() > kMaxBytes || !descriptionUrl.isValid() || descriptionUrl.host().isEmpty())
        return std::nullopt;

    // Each <service> entry names its type and its control URL; the first
    // entry of the AVTransport type counts. Nested entries belong to the
    // outer one. The whole document is read, so a document that is not
    // well-formed gives nothing even when the entry came before the fault.
    QXmlStreamReader reader(xml);
    std::optional<QString> found;
    int serviceDepth = 0;
    std::optional<QString> serviceType;
    std::optional<QString> controlUrl;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return std::nullopt; // no document type declarations, no entities of our own to expand
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (name == QLatin1String("service")) {
                if (serviceDepth++ == 0) {
                    serviceType.reset();
                    controlUrl.reset();
                }
            } else if (serviceDepth > 0 && name == QLatin1String("serviceType") && !serviceType) {
                serviceType = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (serviceDepth > 0 && name == QLatin1String("controlURL") && !controlUrl) {
                controlUrl = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("service") && serviceDepth > 0) {
            if (--serviceDepth == 0 && !found && serviceType && serviceType->trimmed() == kAvTransport && controlUrl)
                found = controlUrl->trimmed();
        }
    }
    if (reader.hasError() || !found || found->isEmpty())
        return std::nullopt;

    const QUrl relative(*found, QUrl::StrictMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl resolved = descriptionUrl.resolved(relative);
    // A renderer is only ever driven on the host that described it.
    if (!resolved.isValid() || !isWebScheme(resolved) || resolved.host().compare(descriptionUrl.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return resolved;
}

} // namespace DeviceDescription
