#include "domain/models/channel.h"

#include "platform/json.h"

Channel Channel::fromJson(const JsonMap &map)
{
    Channel c;
    c.id = Json::requireInt(map, QStringLiteral("id"));
    c.slug = Json::requireString(map, QStringLiteral("slug"));
    c.name = Json::requireString(map, QStringLiteral("name"));
    c.description = Json::optionalString(map, QStringLiteral("description"));
    c.coverUrl = Json::optionalString(map, QStringLiteral("cover_url"));
    c.genre = Json::optionalString(map, QStringLiteral("genre"));
    c.collection = Json::optionalString(map, QStringLiteral("collection"));
    return c;
}

Channel Channel::queue(const QString &label)
{
    Channel c;
    // Channel::isQueue tests exactly this id and slug together, so changing either here means
    // changing it there.
    c.id = 0;
    c.slug = QStringLiteral("queue");
    c.name = label;
    return c;
}
