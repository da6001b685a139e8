/*
 * Tells streams from files by the prefix of the path and derives the extension from either.
 */
#include "local_media_item.h"

#include <QFileInfo>
#include <QUrl>

bool LocalMediaItem::isNetwork() const
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString LocalMediaItem::ext() const
{
    const QString name = isNetwork() ? QUrl(path).path().section(QLatin1Char('/'), -1) : QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name ending in a dot has no extension.
    if (dot < 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1).toLower();
}
