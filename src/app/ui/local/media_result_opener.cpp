#include "ui/local/media_result_opener.h"

#include "platform/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

// Asks the session's file manager to show the file selected in its folder.
// Without a session bus address nothing is asked (libdbus would otherwise
// start a bus daemon of its own).
bool fileManagerShows(const QString &path)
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
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCDebug(lcDesktop) << "No file manager showed the download:" << reply.errorName();
        return false;
    }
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
    if (fileManagerShows(path))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void MediaResultOpener::setOverride(Launch openFile, Launch showInFolder)
{
    openOverride() = std::move(openFile);
    folderOverride() = std::move(showInFolder);
}
