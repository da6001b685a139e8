/*
 * Judges the paths named by a storage server purely as text, without touching the disk, and turns
 * a refusal into an error that shows the path.
 */
#include "domain/media/remote_tree_path.h"

#include "platform/errors.h"

#include <QRegularExpression>

bool RemoteTreePath::isSafe(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return false;
    if (path.size() >= 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':'))
        return false; // C:, C:\…
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Whole segments are compared, split at either slash: "a\..\b" is refused, while "a..b"
    // passes.
    for (const QString &segment : path.split(separators)) {
        if (segment == QLatin1String(".."))
            return false;
    }
    return true;
}

void RemoteTreePath::check(const QString &path)
{
    if (!isSafe(path)) {
        QString shown = path;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        throw FormatError(QStringLiteral("The server listed a file outside the folder: \"%1\"").arg(shown));
    }
}
