#include "session_bus.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>

namespace SessionBus {

bool available()
{
    // libdbus tries the entries of an address list in turn, and an
    // "autolaunch:" one would start a daemon: such a list counts as no bus.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").trimmed();
    if (!address.isEmpty()) {
        const QStringList entries = address.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return std::none_of(entries.begin(), entries.end(), [](const QString &entry) {
            const QString e = entry.trimmed();
            return e.startsWith(QLatin1String("autolaunch:")) || e == QLatin1String(kDisabledAddress);
        });
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat info {};
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    return ::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void keepFromLaunching()
{
    if (!available())
        qputenv("DBUS_SESSION_BUS_ADDRESS", kDisabledAddress);
}

} // namespace SessionBus
