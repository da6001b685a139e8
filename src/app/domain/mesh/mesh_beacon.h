#pragma once
#include "domain/mesh/mesh_peer.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What one received beacon datagram says. Pure: Qt Core and JSON only.
struct MeshBeaconReading {
    // A non-empty wave beacon the datagram carried; given even when the rest
    // of the beacon turned out malformed.
    std::optional<QString> waveBeacon;
    // The sender as a peer (device id, name, port, offers; no address or
    // time yet); none when the datagram is not a well-formed beacon.
    std::optional<MeshPeer> peer;
};

class MeshBeacon {
public:
    static constexpr char kMagic[] = "CLM1";
    // Larger datagrams are ignored unread.
    static constexpr qsizetype kMaxDatagramBytes = 64 * 1024;
    // What a beacon this device sends may take: under what one datagram can carry.
    static constexpr qsizetype kMaxSentBytes = 60 * 1024;

    // Reads a datagram: a UTF-8 JSON object whose "magic" is "CLM1" and whose
    // "deviceId" is a string other than `ownDeviceId`. "port" (a number,
    // truncated; 3848 when absent), "displayName" ("Peer") and "tracks" (no
    // offers) are optional; a present value of the wrong type anywhere, a
    // port outside 1..65535 or an offer without a numeric id drops the peer.
    static MeshBeaconReading read(const QByteArray &datagram, const QString &ownDeviceId);
};
