/*
 * Writes the SSDP search datagram and turns an answer into a CastDevice in two steps. parseReply
 * picks the useful headers out of the raw bytes, and tryParseCastDevice takes the same three
 * values, location, server and search target, and works out address and kind from them. Either
 * step yields none when the input is unusable, and neither keeps state.
 */
#include "domain/cast/ssdp.h"

#include <QUrl>

namespace Ssdp {

QByteArray searchRequest(const QString &searchTarget)
{
    const QString text = QStringLiteral("M-SEARCH * HTTP/1.1\r\n"
                                        "HOST: 239.255.255.250:1900\r\n"
                                        "MAN: \"ssdp:discover\"\r\n"
                                        "ST: %1\r\n"
                                        "MX: 3\r\n"
                                        "USER-AGENT: CalimoraMusic\r\n"
                                        "\r\n")
                             .arg(searchTarget);
    return text.toUtf8();
}

std::optional<Reply> parseReply(const QByteArray &datagram)
{
    if (datagram.size() > kMaxDatagramBytes)
        return std::nullopt;
    // One character per byte: header values are ASCII, and nothing here may
    // fail on bytes that are not UTF-8.
    const QString text = QString::fromLatin1(datagram);
    // Without a blank line the whole datagram is taken as the head.
    const qsizetype end = text.indexOf(QLatin1String("\r\n\r\n"));
    const QString head = end < 0 ? text : text.left(end);
    if (!head.startsWith(QLatin1String("NOTIFY")) && !head.contains(QLatin1String("200 OK")))
        return std::nullopt;

    std::optional<QString> location;
    QString server;
    std::optional<QString> st;
    std::optional<QString> nt;
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (name == QLatin1String("location"))
            location = value;
        else if (name == QLatin1String("server"))
            server = value;
        else if (name == QLatin1String("st"))
            st = value;
        else if (name == QLatin1String("nt"))
            nt = value;
    }
    if (!location || location->isEmpty())
        return std::nullopt;
    // An ST that is present but empty still takes precedence over NT.
    return Reply{*location, server, st ? *st : nt.value_or(QString())};
}

std::optional<CastDevice> tryParseCastDevice(const QString &location, const QString &server, const QString &searchTarget)
{
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // 0 marks a scheme without a default here; such a location is refused below unless it names
    // its port.
    const int defaultPort = scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : 0;
    const int port = url.port(defaultPort);
    if (port <= 0)
        return std::nullopt;

    const QString serverLower = server.toLower();
    const bool chromecast = searchTarget.toLower().contains(QLatin1String("dial")) || serverLower.contains(QLatin1String("chromecast")) ||
                            (scheme == QLatin1String("https") && port == 8008) || serverLower.contains(QLatin1String("cast"));
    CastDevice device;
    // The reply carries no display name, so the host stands in for it.
    device.name = url.host();
    device.host = url.host();
    device.port = chromecast ? 8009 : port;
    device.kind = chromecast ? CastDevice::kChromecast : CastDevice::kDlna;
    device.url = location;
    return device;
}

} // namespace Ssdp
