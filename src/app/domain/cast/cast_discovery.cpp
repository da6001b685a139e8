#include "domain/cast/cast_discovery.h"
#include "domain/cast/ssdp.h"

QCoro::Task<QList<CastDevice>> discoverCastDevices(SsdpTarget target)
{
    Q_UNUSED(target);
    co_return QList<CastDevice>{}; // TODO
}
