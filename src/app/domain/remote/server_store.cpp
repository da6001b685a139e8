/*
 * Splits the server list over two stores: the records go into the preferences as one JSON array,
 * and the passwords go into the secure store, one entry per server id. Loading decodes the records
 * in stored order and fetches a password for those that carry none. Saving writes the array first,
 * then writes or deletes the passwords one by one. Both share a process-wide set of ids whose
 * password read threw, so a load has to come before a save for that save to spare those entries.
 * Secure-store errors are caught and logged here, and failed writes come back as one message.
 */
#include "domain/remote/server_store.h"

#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QDateTime>
#include <QSet>

#include <limits>

namespace {

// Servers whose password could not be read from the secure store in this
// run: a save that finds them without a password leaves their entry alone,
// so a locked keyring at start-up does not cost the stored secret.
QSet<QString> &unreadableSecrets()
{
    // One set serves the whole process and has no lock, so load and save must not run on two
    // threads at once.
    static QSet<QString> ids;
    return ids;
}

// The reason of a secure-store failure, in the store's own words.
QString failureReason(std::exception_ptr error)
{
    try {
        // Rethrowing is how the type behind the pointer is recovered. The pointer must not be
        // null; save passes std::current_exception() from inside a handler, which fulfils that.
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (...) {
        return errorText(error);
    }
}

// The message for the user when passwords could not be stored.
QString keyringFailureMessage(const QStringList &names, const QString &reason)
{
    QString reasonText = reason.trimmed();
    // The sentence below puts its own full stop after the reason, so "Keyring locked." must lose
    // its dot or the user would see two.
    while (reasonText.endsWith(QLatin1Char('.')))
        reasonText.chop(1);
    if (names.size() == 1) {
        return QStringLiteral("The password for %1 could not be saved in the system keyring: %2. It is kept until the app closes.")
            .arg(names.first(), reasonText);
    }
    return QStringLiteral("The passwords for %1 could not be saved in the system keyring: %2. They are kept until the app closes.")
        .arg(names.join(QStringLiteral(", ")), reasonText);
}

// One stored object as a record; throws on a value of the wrong type.
// `storedPassword` tells whether the object carries an older "password" key.
RemoteServer decode(const JsonValue &value, qint64 nowUs, bool &storedPassword)
{
    if (!value.isMap())
        throw TypeError(QStringLiteral("A stored server is not an object"));
    const JsonMap map = value.toMap();
    RemoteServer server;
    // An id made here exists only in the returned record until the list is saved.
    server.id = Json::optionalString(map, QStringLiteral("id")).value_or(RemoteServer::newId(nowUs));
    server.name = Json::optionalString(map, QStringLiteral("name")).value_or(QStringLiteral("Server"));
    server.scheme = Json::optionalString(map, QStringLiteral("scheme")).value_or(QStringLiteral("smb"));
    server.host = Json::optionalString(map, QStringLiteral("host")).value_or(QString());
    const qint64 port = Json::optionalTruncated(map, QStringLiteral("port")).value_or(0);
    // The check must precede the cast to int: 2147483648 throws here instead of turning into
    // another number.
    if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max())
        throw TypeError(QStringLiteral("A stored port is out of range"));
    server.port = int(port);
    server.user = Json::optionalString(map, QStringLiteral("user"));
    server.basePath = Json::optionalString(map, QStringLiteral("basePath")).value_or(QString());
    // The presence of the key decides, not its value: load then does not ask the secure store for
    // this record.
    storedPassword = map.contains(QStringLiteral("password"));
    if (storedPassword)
        server.password = Json::optionalString(map, QStringLiteral("password"));
    return server;
}

// The keys must match those that decode reads. Since the password is left out, rewriting the list
// also drops an older "password" key.
JsonValue encode(const RemoteServer &server)
{
    JsonMap map;
    map.insert(QStringLiteral("id"), server.id);
    map.insert(QStringLiteral("name"), server.name);
    map.insert(QStringLiteral("scheme"), server.scheme);
    map.insert(QStringLiteral("host"), server.host);
    map.insert(QStringLiteral("port"), qint64(server.port));
    map.insert(QStringLiteral("user"), Json::orNull(server.user));
    map.insert(QStringLiteral("basePath"), server.basePath);
    return map;
}

} // namespace

QCoro::Task<QList<RemoteServer>> ServerStore::load(std::function<qint64()> nowUs)
{
    QList<RemoteServer> servers;
    const std::optional<QString> stored = Preferences::instance().getString(QString::fromLatin1(kKey));
    if (!stored)
        co_return servers;
    const std::optional<JsonValue> parsed = Json::parse(stored->toUtf8());
    if (!parsed || !parsed->isArray())
        co_return servers;
    const JsonList list = parsed->toArray();
    for (const JsonValue &value : list) {
        RemoteServer server;
        bool storedPassword = false;
        try {
            // An empty `nowUs` falls back to the system clock, with milliseconds scaled to
            // microseconds: 1700000000000 becomes 1700000000000000.
            server = decode(value, nowUs ? nowUs() : QDateTime::currentMSecsSinceEpoch() * 1000, storedPassword);
        } catch (...) {
            logSetAside(lcDevices, "Reading the stored remote servers");
            // Ends the list instead of skipping one record: A, a bad record and C load as A alone.
            break;
        }
        if (!storedPassword) {
            try {
                server.password = co_await SecureStore::instance().read(secretKey(server.id));
                // A successful read lifts an earlier mark, so a later save without a password may
                // delete the entry again.
                unreadableSecrets().remove(server.id);
            } catch (...) {
                logSetAside(lcDevices, "Reading a remote server's password");
                unreadableSecrets().insert(server.id);
            }
        }
        servers.append(server);
    }
    co_return servers;
}

// The lists are taken by value because the coroutine suspends at each co_await and needs copies
// that outlive the caller's.
QCoro::Task<std::optional<QString>> ServerStore::save(QList<RemoteServer> servers, QStringList removedIds)
{
    JsonList list;
    for (const RemoteServer &server : servers)
        list.append(encode(server));
    Preferences::instance().setString(QString::fromLatin1(kKey), QString::fromUtf8(Json::write(list)));

    QStringList failedNames;
    QString reason;
    for (const RemoteServer &server : servers) {
        const QString key = secretKey(server.id);
        try {
            // Three cases: a password is written, even an empty one; no password deletes the
            // entry; no password on a marked id leaves the entry alone.
            if (server.password) {
                co_await SecureStore::instance().write(key, *server.password);
                unreadableSecrets().remove(server.id);
            } else if (!unreadableSecrets().contains(server.id)) {
                co_await SecureStore::instance().remove(key);
            }
        } catch (...) {
            logSetAside(lcDevices, "Storing a remote server's password");
            // Only a failed write is reported, since a failed delete loses nothing the user typed.
            // The first reason found stands for all names.
            if (server.password) {
                failedNames.append(server.name);
                if (reason.isEmpty())
                    reason = failureReason(std::current_exception());
            }
        }
    }
    for (const QString &id : removedIds) {
        // An id that is also still in the list keeps its entry, which the loop above has just
        // handled.
        bool kept = false;
        for (const RemoteServer &server : servers)
            kept = kept || server.id == id;
        if (kept)
            continue;
        try {
            co_await SecureStore::instance().remove(secretKey(id));
            unreadableSecrets().remove(id);
        } catch (...) {
            logSetAside(lcDevices, "Removing a removed server's password");
        }
    }
    if (failedNames.isEmpty())
        co_return std::nullopt;
    co_return keyringFailureMessage(failedNames, reason);
}

// Reading, writing and removing all build the key here, so a changed prefix would leave stored
// passwords unfound.
QString ServerStore::secretKey(const QString &serverId) { return QStringLiteral("clm_net_server_password_") + serverId; }
