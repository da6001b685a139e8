#pragma once
#include "domain/cast/cast_device.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The SSDP side of device discovery: the search requests this app sends and
// the replies (or announcements) it reads. Pure functions of their input.
namespace Ssdp {

// Largest datagram read as a reply; a longer one is dropped unread.
constexpr qint64 kMaxDatagramBytes = 8 * 1024;

// The M-SEARCH request for one search target.
QByteArray searchRequest(const QString &searchTarget);

// The headers of a reply that matter for discovery.
struct Reply {
    QString location;
    QString server;
    QString searchTarget; // ST, else NT, else ""
};

// The reply a datagram holds: none unless its head begins with "NOTIFY" or
// contains "200 OK" and it carries a LOCATION.
std::optional<Reply> parseReply(const QByteArray &datagram);

// The device a reply describes: none when the location does not parse or has
// no host or port.
std::optional<CastDevice> tryParseCastDevice(const QString &location, const QString &server, const QString &searchTarget);

} // namespace Ssdp
