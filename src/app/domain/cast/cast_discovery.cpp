#include "domain/cast/cast_discovery.h"
#include "domain/cast/ssdp.h"
#include "platform/errors.h"
#include "platform/scheduler.h"

#include <QHash>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QUrl>

#include <memory>

namespace {
constexpr qint64 kSearchMs = 4000;
constexpr qint64 kPollMs = 120;

const QStringList &searchTargets()
{
    static const QStringList targets = {
        QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"),
        QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1"),
        QStringLiteral("urn:dial-multiscreen-org:service:dial:1"),
    };
    return targets;
}

// A LOCATION is followed only to the address the reply came from; a host
// name, or any other address, could send the app to a third machine.
bool locationIsSender(const QString &location, const QHostAddress &sender)
{
    const QHostAddress host(QUrl(location).host());
    return !host.isNull() && host.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
}
} // namespace

QCoro::Task<QList<CastDevice>> discoverCastDevices(SsdpTarget target)
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::AnyIPv4, 0))
        throw NetworkError(socket->errorString());
    for (const QString &searchTarget : searchTargets())
        socket->writeDatagram(Ssdp::searchRequest(searchTarget), target.address, target.port); // a failed send is no failure

    // Polled rather than listened to: at most one reply is read per poll.
    // The first usable reply for a LOCATION decides its device.
    QHash<QString, CastDevice> found;
    QStringList order;
    const qint64 deadline = Scheduler::instance().nowMs() + kSearchMs;
    while (Scheduler::instance().nowMs() < deadline) {
        if (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram(Ssdp::kMaxDatagramBytes + 1);
            const QByteArray data = datagram.data();
            const std::optional<Ssdp::Reply> reply = data.size() > Ssdp::kMaxDatagramBytes ? std::nullopt : Ssdp::parseReply(data);
            if (reply && !found.contains(reply->location) && locationIsSender(reply->location, datagram.senderAddress())) {
                const std::optional<CastDevice> device = Ssdp::tryParseCastDevice(reply->location, reply->server, reply->searchTarget);
                if (device) {
                    found.insert(reply->location, *device);
                    order.append(reply->location);
                }
            }
        }
        co_await Scheduler::instance().delay(kPollMs);
    }
    socket.reset(); // replies still queued go with it

    QList<CastDevice> devices;
    for (const QString &location : std::as_const(order))
        devices.append(found.value(location));
    sortCastDevices(devices);
    co_return devices;
}
