#pragma once
#include "domain/remote/remote_server.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The list of remote servers: the records in the preferences under
// `clm_net_servers` (a JSON array in list order, without passwords), each
// password in the secure store under the server's id.
class ServerStore {
public:
    static constexpr const char *kKey = "clm_net_servers";

    // Reads the list. A value that is missing or malformed gives the servers
    // decoded before the fault. A stored "password" key (an older form) is
    // read as the password and moved to the secure store by the next save.
    // `nowUs` makes ids for records stored without one.
    static QCoro::Task<QList<RemoteServer>> load(std::function<qint64()> nowUs);

    // Writes the whole list, the passwords to the secure store, and removes
    // the secure-store entries of `removedIds`. When the secure store fails,
    // nothing secret is written to the preferences (the password stays in
    // memory for this run) and the message to show the user is returned.
    static QCoro::Task<std::optional<QString>> save(QList<RemoteServer> servers, QStringList removedIds = {});

    // The secure-store entry of a server's password.
    static QString secretKey(const QString &serverId);
};
