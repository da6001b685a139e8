#pragma once
#include <QByteArray>
#include <QUrl>

#include <optional>

// Reading a UPnP device description.
namespace DeviceDescription {

// Largest description document fetched.
constexpr qint64 kMaxBytes = 256 * 1024;

// The absolute control URL of the AVTransport service the document lists,
// resolved against `descriptionUrl`; none when there is no such service,
// when the document is not well-formed XML or declares a DTD, or when the
// control URL points at another host than the description's.
std::optional<QUrl> avTransportControlUrl(const QByteArray &xml, const QUrl &descriptionUrl);

} // namespace DeviceDescription
