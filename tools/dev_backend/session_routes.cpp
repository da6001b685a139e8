// The live session socket of the development backend: /ws/session relays
// between the connected devices of one account.
//
// A device connects with ?token=<bearer token>&device_id=…&device_name=…
// (the token of a signed-in account; a socket without one, or on another
// path, is closed at once). Per account:
// - One device leads: the first one connected. When the leader leaves, the
//   longest-connected remaining device leads.
// - On connecting, a device gets {"type": "devices", "devices": [...],
//   "state": {...}}: the account's devices (device_id, device_name) in the
//   order they connected, and the session's last state (the leader's last
//   publish, if any) with "leader_device_id". When the leader changes, every
//   remaining device gets such a message naming the new leader.
// - {"type": "publish", …snapshot} from the leader: the snapshot entries
//   plus "leader_device_id" go to every other device of the account as one
//   state object, and become the session's last state. A publish from any
//   other device is ignored.
// - {"type": "skip" | "pause" | "play"} from a follower goes to the leader
//   unchanged; from the leader it is ignored.
// - {"type": "ping"} is answered with {"type": "pong"}.
// Nothing ever crosses from one account to another; frames that are not
// JSON objects are ignored.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {
struct Device {
    int socket = -1;
    QString id;
    QString name;
};

struct Account {
    // In the order they connected; the leader is `devices.first()` unless
    // `leader` says otherwise.
    QList<Device> devices;
    int leader = -1; // socket of the leading device
    QJsonObject lastState;
};

struct Relay {
    FakeBackend *server = nullptr;
    QHash<qint64, Account> accounts;
    QHash<int, qint64> accountOfSocket;

    static QString text(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

    const Device *deviceOf(const Account &account, int socket) const
    {
        for (const Device &d : account.devices)
            if (d.socket == socket)
                return &d;
        return nullptr;
    }

    QJsonObject devicesMessage(const Account &account) const
    {
        QJsonArray list;
        for (const Device &d : account.devices)
            list.append(QJsonObject{{"device_id", d.id}, {"device_name", d.name}});
        QJsonObject state = account.lastState;
        const Device *leader = deviceOf(account, account.leader);
        state.insert("leader_device_id", leader ? leader->id : QString());
        return QJsonObject{{"type", "devices"}, {"devices", list}, {"state", state}};
    }

    void joined(int socket)
    {
        const RecordedRequest request = server->socketRequest(socket);
        const qint64 user = request.path == QLatin1String("/ws/session")
                              ? DevAuth::userIdOfToken(request.queryValue(QStringLiteral("token")))
                              : 0;
        if (user == 0) {
            server->closeSocket(socket);
            return;
        }
        Account &account = accounts[user];
        account.devices.append(Device{socket, request.queryValue(QStringLiteral("device_id")), request.queryValue(QStringLiteral("device_name"))});
        if (account.leader < 0)
            account.leader = socket;
        accountOfSocket.insert(socket, user);
        server->sendToSocket(socket, text(devicesMessage(account)));
    }

    void received(int socket, const QString &frame)
    {
        const auto found = accountOfSocket.constFind(socket);
        if (found == accountOfSocket.constEnd())
            return;
        Account &account = accounts[*found];
        const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8());
        if (!doc.isObject())
            return;
        const QJsonObject message = doc.object();
        const QString type = message.value("type").toString();
        const bool fromLeader = socket == account.leader;
        if (type == QLatin1String("ping")) {
            server->sendToSocket(socket, text(QJsonObject{{"type", "pong"}}));
        } else if (type == QLatin1String("publish")) {
            if (!fromLeader)
                return;
            QJsonObject state = message;
            state.remove("type");
            account.lastState = state;
            const Device *leader = deviceOf(account, socket);
            state.insert("leader_device_id", leader ? leader->id : QString());
            const QString out = text(state);
            for (const Device &d : account.devices)
                if (d.socket != socket)
                    server->sendToSocket(d.socket, out);
        } else if (type == QLatin1String("skip") || type == QLatin1String("pause") || type == QLatin1String("play")) {
            if (!fromLeader && account.leader >= 0)
                server->sendToSocket(account.leader, frame);
        }
    }

    void left(int socket)
    {
        const auto found = accountOfSocket.constFind(socket);
        if (found == accountOfSocket.constEnd())
            return;
        const qint64 user = *found;
        accountOfSocket.remove(socket);
        Account &account = accounts[user];
        account.devices.removeIf([socket](const Device &d) { return d.socket == socket; });
        if (account.devices.isEmpty()) {
            accounts.remove(user);
            return;
        }
        if (account.leader != socket)
            return;
        account.leader = account.devices.first().socket;
        const QString out = text(devicesMessage(account));
        for (const Device &d : account.devices)
            server->sendToSocket(d.socket, out);
    }
};
} // namespace

CLM_DEV_ROUTES(session)
{
    Q_UNUSED(catalogue);
    backend.acceptWebSockets();
    auto relay = std::make_shared<Relay>();
    relay->server = &backend;
    QObject::connect(&backend, &FakeBackend::socketConnected, &backend, [relay](int index) { relay->joined(index); });
    QObject::connect(&backend, &FakeBackend::socketMessage, &backend, [relay](int index, const QString &text) { relay->received(index, text); });
    QObject::connect(&backend, &FakeBackend::socketClosed, &backend, [relay](int index) { relay->left(index); });
}
