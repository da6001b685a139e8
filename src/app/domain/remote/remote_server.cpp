#include "domain/remote/remote_server.h"

const QStringList &RemoteServer::schemes()
{
    static const QStringList all{QStringLiteral("smb"),  QStringLiteral("nfs"),   QStringLiteral("ftp"),   QStringLiteral("sftp"),
                                 QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("webdav")};
    return all;
}

int RemoteServer::defaultPort(const QString &) { return 0; }

QString RemoteServer::newId(qint64 nowUs) { return QStringLiteral("s") + QString::number(nowUs); }

bool RemoteServer::isWebdavLike() const { return false; }

namespace RemoteUrl {
QString authority(const RemoteServer &, Credentials) { return {}; }
QString serverRootUri(const RemoteServer &, Credentials) { return {}; }
QString dirFor(const std::optional<QString> &, const RemoteServer &, Credentials) { return {}; }
QString entryUrl(const RemoteServer &, const std::optional<QString> &, const QString &, Credentials) { return {}; }
QString fileUrl(const QString &, const RemoteServer &, const QString &, Credentials) { return {}; }
QString parentPath(const QString &) { return {}; }
QString childPath(const std::optional<QString> &, const QString &) { return {}; }
} // namespace RemoteUrl
