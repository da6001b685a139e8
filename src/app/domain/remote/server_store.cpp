#include "domain/remote/server_store.h"

QCoro::Task<QList<RemoteServer>> ServerStore::load(std::function<qint64()>) { co_return QList<RemoteServer>(); }

QCoro::Task<std::optional<QString>> ServerStore::save(QList<RemoteServer>, QStringList) { co_return std::nullopt; }

QString ServerStore::secretKey(const QString &serverId) { return QStringLiteral("clm_net_server_password_") + serverId; }
