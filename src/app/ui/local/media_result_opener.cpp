#include "ui/local/media_result_opener.h"

#include "platform/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
MediaResultOpener::Launch &openOverride()
{
    static MediaResultOpener::Launch launch;
    return launch;
}

MediaResultOpener::Launch &folderOverride()
{
    static MediaResultOpener::Launch launch;
    return launch;
}

bool openFolderOf(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// Asks the session's file manager to show the file selected in its folder,
// without waiting for it: when it answers with an error (no file manager
// owns the name), the folder is opened instead. False when there is no bus
// to ask. Without a session bus address nothing is asked (libdbus would
// otherwise start a bus daemon of its own).
bool askFileManager(const QString &path)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, path]() {
        watcher->deleteLater();
        if (!watcher->isError())
            return;
        qCDebug(lcDesktop) << "No file manager showed the download:" << watcher->error().name();
        if (!openFolderOf(path))
            qCDebug(lcDesktop) << "The download's folder could not be opened either";
    });
    return true;
}
} // namespace

bool MediaResultOpener::openFile(const QString &path)
{
    if (openOverride())
        return openOverride()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool MediaResultOpener::showInFolder(const QString &path)
{
    if (folderOverride())
        return folderOverride()(path);
    return askFileManager(path) || openFolderOf(path);
}

void MediaResultOpener::setOverride(Launch openFile, Launch showInFolder)
{
    openOverride() = std::move(openFile);
    folderOverride() = std::move(showInFolder);
}
