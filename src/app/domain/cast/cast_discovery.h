#pragma once
#include "domain/cast/cast_device.h"

#include <QHostAddress>
#include <QList>
#include <qcoro/qcorotask.h>

// Where the SSDP searches go (tests send them to a responder on loopback).
struct SsdpTarget {
    QHostAddress address = QHostAddress(QStringLiteral("239.255.255.250"));
    quint16 port = 1900;
};

// Searches the local network for renderers and Chromecast devices for about
// four seconds (on the scheduler's clock) and gives them sorted. Fails only
// when no UDP socket can be bound.
QCoro::Task<QList<CastDevice>> discoverCastDevices(SsdpTarget target = {});
