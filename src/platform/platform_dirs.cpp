/*
 * Picks each folder's path from a process-wide root when one is set, otherwise from
 * QStandardPaths, and creates the folder on every call before returning the path.
 */
#include "platform_dirs.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString g_root;

QString ensure(const QString &path)
{
    // mkpath makes missing parents too and accepts a folder that already exists.
    QDir().mkpath(path);
    return path;
}
} // namespace

QString PlatformDirs::documents()
{
    if (!g_root.isEmpty())
        return ensure(g_root + QStringLiteral("/documents"));
    return ensure(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString PlatformDirs::support()
{
    if (!g_root.isEmpty())
        return ensure(g_root + QStringLiteral("/support"));
    // Nested inside documents() here, while under a root the two are siblings.
    return ensure(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/support"));
}

QString PlatformDirs::temp()
{
    if (!g_root.isEmpty())
        return ensure(g_root + QStringLiteral("/tmp"));
    return ensure(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/calimora-music"));
}

void PlatformDirs::setRoot(const QString &root) { g_root = root; }
