/*
 * Percent-encodes an id for a URL path, after turning away three special values.
 */
#include "ui/browse/path_segment.h"

#include <QUrl>

std::optional<QString> pathSegment(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return std::nullopt;
    // The encoded form is pure ASCII, so fromLatin1() loses nothing: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
