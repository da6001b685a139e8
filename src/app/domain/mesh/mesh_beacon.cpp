/*
 * Turns one received datagram into a wave beacon, a peer, both or neither, and reports malformed
 * input by leaving the result empty. read() first checks size, UTF-8, JSON, magic and sender, and
 * a failure there gives nothing at all. The wave beacon is stored before readPeer() looks at the
 * remaining fields, so a bad port or offer costs the peer but not the wave beacon.
 */
#include "domain/mesh/mesh_beacon.h"

#include "platform/errors.h"
#include "platform/json.h"

#include <QStringDecoder>

namespace {

// A string field: `fallback` when absent or null, none for another type.
std::optional<QString> textOr(const JsonMap &map, const QString &key, const QString &fallback)
{
    const JsonValue v = map.value(key);
    if (Json::isAbsent(v))
        return fallback;
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<MeshPeer> readPeer(const JsonMap &map, QString deviceId)
{
    MeshPeer peer;
    peer.deviceId = std::move(deviceId);

    const JsonValue port = map.value(QStringLiteral("port"));
    if (!Json::isAbsent(port)) {
        if (!Json::isNumber(port))
            return std::nullopt;
        // The range is tested before truncation: 65535.9 passes and becomes 65535, while 0.9 is
        // refused.
        const double value = port.isInteger() ? double(port.toInteger()) : port.toDouble();
        // Also refuses NaN: only a port a connection can be opened to.
        if (!(value >= 1 && value < 65536))
            return std::nullopt;
        peer.port = quint16(value);
    }

    const std::optional<QString> name = textOr(map, QStringLiteral("displayName"), QStringLiteral("Peer"));
    if (!name)
        return std::nullopt;
    peer.displayName = *name;

    const JsonValue tracks = map.value(QStringLiteral("tracks"));
    if (!Json::isAbsent(tracks)) {
        if (!tracks.isArray())
            return std::nullopt;
        const JsonList list = tracks.toArray();
        peer.tracks.reserve(list.size());
        for (const JsonValue &item : list) {
            if (!item.isMap())
                return std::nullopt;
            // A bad offer is reported by an exception. It is caught here so that it drops this
            // peer and does not reach the code that reads the socket.
            try {
                peer.tracks.append(MeshTrackOffer::fromJson(item.toMap()));
            } catch (const AppError &) {
                return std::nullopt;
            }
        }
    }
    return peer;
}

} // namespace

MeshBeaconReading MeshBeacon::read(const QByteArray &datagram, const QString &ownDeviceId)
{
    MeshBeaconReading reading;
    if (datagram.size() > kMaxDatagramBytes)
        return reading;
    // Decoded only to be checked: the JSON reader works on the bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoder, as the call itself only prepares the
    // conversion. Without this line hasError() below would have nothing to report.
    const QString checked = utf8(datagram);
    Q_UNUSED(checked);
    if (utf8.hasError())
        return reading;
    const std::optional<JsonValue> parsed = Json::parse(datagram, kMaxDatagramBytes);
    if (!parsed || !parsed->isMap())
        return reading;
    const JsonMap map = parsed->toMap();
    const JsonValue magic = map.value(QStringLiteral("magic"));
    if (!magic.isString() || magic.toString() != QLatin1String(kMagic))
        return reading;
    const JsonValue deviceId = map.value(QStringLiteral("deviceId"));
    // A broadcast can come back to the device that sent it, so its own beacons are dropped here,
    // wave beacon included.
    if (!deviceId.isString() || deviceId.toString() == ownDeviceId)
        return reading;

    // An empty string counts as no wave beacon, and the peer is still read.
    const JsonValue wave = map.value(QStringLiteral("waveBeacon"));
    if (wave.isString() && !wave.toString().isEmpty())
        reading.waveBeacon = wave.toString();
    else if (!Json::isAbsent(wave) && !wave.isString())
        return reading; // a wrong type anywhere drops the beacon

    reading.peer = readPeer(map, deviceId.toString());
    return reading;
}
