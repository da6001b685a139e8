// Any datagram as a mesh beacon: reading never fails, a peer is never this
// device, a wave beacon is never empty, and a peer read from the beacon
// this device would send for it reads back the same.
#include "domain/mesh/mesh_beacon.h"
#include "platform/json.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace {
// Escapes may name lone surrogates, which no writer can give back as such.
bool writable(const MeshPeer &peer)
{
    bool ok = QStringView(peer.deviceId).isValidUtf16() && QStringView(peer.displayName).isValidUtf16();
    for (const MeshTrackOffer &offer : peer.tracks)
        ok = ok && QStringView(offer.title).isValidUtf16() && QStringView(offer.artistName).isValidUtf16() && QStringView(offer.kind).isValidUtf16();
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString own = QStringLiteral("own-device");
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const MeshBeaconReading reading = MeshBeacon::read(datagram, own);
    if (reading.waveBeacon && reading.waveBeacon->isEmpty())
        __builtin_trap();
    if (!reading.peer)
        return 0;
    const MeshPeer &peer = *reading.peer;
    if (peer.deviceId == own || peer.port == 0)
        __builtin_trap();

    // Written back in the beacon's form, the same peer comes out.
    if (!writable(peer))
        return 0;
    JsonList tracks;
    for (const MeshTrackOffer &offer : peer.tracks)
        tracks.append(offer.toJson());
    JsonMap again;
    again.insert(QStringLiteral("magic"), QStringLiteral("CLM1"));
    again.insert(QStringLiteral("deviceId"), peer.deviceId);
    again.insert(QStringLiteral("displayName"), peer.displayName);
    again.insert(QStringLiteral("port"), qint64(peer.port));
    again.insert(QStringLiteral("tracks"), tracks);
    const QByteArray text = Json::write(again);
    if (text.size() > MeshBeacon::kMaxDatagramBytes)
        return 0;
    const MeshBeaconReading reread = MeshBeacon::read(text, own);
    if (!reread.peer || !(*reread.peer == peer))
        __builtin_trap();
    return 0;
}
