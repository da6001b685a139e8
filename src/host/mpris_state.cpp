/*
 * Builds the metadata map that MPRIS clients read and compares the fields it is made of. A field
 * added to the map also belongs in the comparison, or its changes would go unannounced.
 */
#include "mpris_state.h"

#include <QDBusObjectPath>

QVariantMap MprisState::metadata() const
{
    QVariantMap map;
    // Wrapped so that D-Bus sends an object path and not a plain string.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
    if (!described)
        return map;
    map.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qlonglong>(lengthUs));
    map.insert(QStringLiteral("xesam:title"), title);
    map.insert(QStringLiteral("xesam:artist"), artists);
    map.insert(QStringLiteral("xesam:album"), album);
    if (!artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), artUrl);
    return map;
}

bool MprisState::sameMetadata(const MprisState &other) const
{
    return trackId == other.trackId && described == other.described && lengthUs == other.lengthUs &&
           title == other.title && artists == other.artists && album == other.album && artUrl == other.artUrl;
}
