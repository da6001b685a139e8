#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The texts of UPnP AVTransport control: SOAP bodies, DIDL-Lite metadata,
// and reading a control reply. Pure functions of their input.
namespace Soap {

inline const QString kAvTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");

// Largest control reply read.
constexpr qint64 kMaxReplyBytes = 64 * 1024;

using Arguments = QList<QPair<QString, QString>>;

// "&" first, then "<", ">" and the double quote; apostrophes stay.
QString xmlEscape(const QString &text);
// The SOAP 1.1 envelope of one AVTransport action, arguments in order.
QByteArray envelope(const QString &action, const Arguments &arguments);
// The SOAPAction header value, quotes included.
QByteArray soapAction(const QString &action);
// The one-line DIDL-Lite item of a media URL; a null title reads "Calimora Music".
QString didlMetadata(const QString &url, const QString &title, const QString &mimeType);

// What went wrong with a control reply: none for a success; else the fault's
// description (UPnP errorDescription, else the SOAP faultstring, else
// "HTTP <status>").
std::optional<QString> replyFailure(int status, const QByteArray &body);

} // namespace Soap
