// The live session socket of the development backend: every device that
// connects with a token leads its own session. On connect it is told so
// with a "devices" message naming it as the leader; its publishes and
// commands are taken without an answer.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

CLM_DEV_ROUTES(session)
{
    Q_UNUSED(catalogue);
    backend.acceptWebSockets();
    FakeBackend *server = &backend;
    QObject::connect(server, &FakeBackend::socketConnected, server, [server](int index) {
        const RecordedRequest request = server->socketRequest(index);
        if (request.path != QLatin1String("/ws/session") || request.queryValue(QStringLiteral("token")).isEmpty()) {
            server->closeSocket(index);
            return;
        }
        const QString device = request.queryValue(QStringLiteral("device_id"));
        const QJsonObject state{{"leader_device_id", device}};
        const QJsonObject devices{
            {"type", "devices"},
            {"devices", QJsonArray{QJsonObject{{"device_id", device}, {"device_name", request.queryValue(QStringLiteral("device_name"))}}}},
            {"state", state}};
        server->sendToSocket(index, QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Compact)));
    });
}
