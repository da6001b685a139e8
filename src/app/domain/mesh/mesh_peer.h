#pragma once
#include "domain/mesh/mesh_track_offer.h"

#include <QList>
#include <QString>

// A device seen on the mesh, as its last beacon described it.
class MeshPeer {
public:
    QString deviceId;
    QString displayName = QStringLiteral("Peer");
    QString address; // source address of its last beacon
    quint16 port = 3848;
    QList<MeshTrackOffer> tracks;
    qint64 lastSeenMs = 0; // when its last beacon arrived

    bool operator==(const MeshPeer &other) const = default;
};
