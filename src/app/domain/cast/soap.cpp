/*
 * Builds the texts of an AVTransport control call and judges the reply to it. envelope and
 * soapAction take the same action name and both use kAvTransport, so body and header of one call
 * name the same thing. didlMetadata makes a whole XML document that turns into escaped text once
 * it is passed as an argument value through envelope. On the way back, replyFailure rests on
 * readFault, which streams through the body once and passes its texts through shortened. No state
 * is kept between calls.
 */
#include "domain/cast/soap.h"

#include <QXmlStreamReader>

namespace Soap {

namespace {
// Longest fault text passed on to the caller (it ends up on screen).
constexpr qsizetype kMaxFaultText = 200;

QString shortened(const QString &text)
{
    // Line breaks and runs of blanks fold into single spaces first, so that indentation in the XML
    // does not use up the limit.
    const QString flat = text.simplified();
    if (flat.size() <= kMaxFaultText)
        return flat;
    // One place is kept for the ellipsis: a text of 250 characters becomes 199 plus the ellipsis,
    // 200 in all.
    return flat.left(kMaxFaultText - 1) + QChar(0x2026);
}

struct Fault {
    bool present = false;
    QString errorDescription;
    QString faultString;
};

// The first SOAP fault of a reply body, if it holds one. A body that is not
// XML, or declares a document type, holds none.
Fault readFault(const QByteArray &body)
{
    Fault fault;
    // An oversized body counts as holding no fault, which leaves replyFailure with the status
    // alone.
    if (body.size() > kMaxReplyBytes)
        return fault;
    QXmlStreamReader reader(body);
    // Counts the Fault elements now open, so that the two texts are taken only from inside one.
    // Zero with `present` set means that the first fault has closed.
    int faultDepth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Returns an empty Fault, not `fault`, so that texts gathered before this token are
        // dropped too.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return Fault{};
        if (token == QXmlStreamReader::StartElement) {
            // The local name, without its prefix: "s:Fault" and "SOAP-ENV:Fault" both match.
            const QStringView name = reader.name();
            if (name == QLatin1String("Fault")) {
                if (fault.present && faultDepth == 0)
                    break; // only the first fault counts
                fault.present = true;
                ++faultDepth;
            } else if (faultDepth > 0 && name == QLatin1String("errorDescription") && fault.errorDescription.isEmpty()) {
                // readElementText reads on past the element's end tag, so the loop never sees that
                // tag. Child elements add their text instead of raising an error.
                fault.errorDescription = shortened(reader.readElementText(QXmlStreamReader::IncludeChildElements));
            } else if (faultDepth > 0 && name == QLatin1String("faultstring") && fault.faultString.isEmpty()) {
                fault.faultString = shortened(reader.readElementText(QXmlStreamReader::IncludeChildElements));
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Fault") && faultDepth > 0) {
            --faultDepth;
        }
    }
    // A fault that was seen counts even when the body breaks off after it.
    return fault;
}
} // namespace

QString xmlEscape(const QString &text)
{
    QString out = text;
    // Done later, this would escape the entities written by the other replacements: "<" would end
    // up as "&amp;lt;".
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    out.replace(u'"', QLatin1String("&quot;"));
    return out;
}

QByteArray envelope(const QString &action, const Arguments &arguments)
{
    QString out = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>");
    out += QStringLiteral("<u:%1 xmlns:u=\"%2\">").arg(action, kAvTransport);
    // Only the value is escaped; the name goes in as it stands and must be a valid element name.
    // An "&amp;" already inside DIDL-Lite metadata becomes "&amp;amp;", which the receiver undoes
    // in two rounds of parsing.
    for (const auto &[name, value] : arguments)
        out += u'<' + name + u'>' + xmlEscape(value) + QStringLiteral("</") + name + u'>';
    out += QStringLiteral("</u:%1></s:Body></s:Envelope>").arg(action);
    return out.toUtf8();
}

QByteArray soapAction(const QString &action)
{
    return '"' + (kAvTransport + u'#' + action).toUtf8() + '"';
}

QString didlMetadata(const QString &url, const QString &title, const QString &mimeType)
{
    const QString shownTitle = title.isNull() ? QStringLiteral("Calimora Music") : title;
    // Whatever does not begin with "video", an empty type included, is described as audio.
    const QString itemClass = mimeType.startsWith(QLatin1String("video")) ? QStringLiteral("object.item.videoItem") : QStringLiteral("object.item.audioItem");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                          "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                          "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
                          "<item id=\"0\" parentID=\"-1\" restricted=\"1\">") +
           QStringLiteral("<dc:title>") + xmlEscape(shownTitle) + QStringLiteral("</dc:title>") + QStringLiteral("<upnp:class>") + itemClass +
           QStringLiteral("</upnp:class>") + QStringLiteral("<res protocolInfo=\"http-get:*:") + xmlEscape(mimeType) + QStringLiteral(":*\">") +
           xmlEscape(url) + QStringLiteral("</res></item></DIDL-Lite>");
}

std::optional<QString> replyFailure(int status, const QByteArray &body)
{
    const Fault fault = readFault(body);
    // A fault counts as a failure even under status 200, while a 500 with no readable fault falls
    // through to "HTTP 500".
    if (status < 400 && !fault.present)
        return std::nullopt;
    if (!fault.errorDescription.isEmpty())
        return fault.errorDescription;
    if (!fault.faultString.isEmpty())
        return fault.faultString;
    return QStringLiteral("HTTP %1").arg(status);
}

} // namespace Soap
