#pragma once
// The development backend's routes on a loopback fake backend with a fresh
// catalogue, and a blocking HTTP client to drive them.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <memory>

class DevRoutesFixture {
public:
    struct Reply {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
        // The body as JSON of any kind (an object, an array or a bare value).
        QJsonValue json() const { return QJsonDocument::fromJson("[" + body + "]").array().at(0); }
    };

    // Starts the backend with every route group installed. False when the
    // temporary folder or the listening socket could not be had.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        m_backend = std::make_unique<FakeBackend>();
        if (m_backend->start() == 0)
            return false;
        m_catalogue = std::make_unique<DevCatalogue>(m_dir.path(), m_backend->baseUrl());
        DevRoutes::installAll(*m_backend, *m_catalogue);
        return true;
    }

    FakeBackend &backend() { return *m_backend; }
    DevCatalogue &catalogue() { return *m_catalogue; }

    // One request, waited for. A non-empty body is sent as JSON.
    Reply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &token = {}, const QByteArray &body = {})
    {
        QNetworkRequest request(QUrl(m_backend->baseUrl() + pathAndQuery));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = m_net.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.contentType = reply->rawHeader("Content-Type");
        out.body = reply->readAll();
        reply->deleteLater();
        return out;
    }

    // The access token of a demo account (empty when the sign-in fails).
    QByteArray signIn(const QString &login)
    {
        const QJsonObject credentials{{QStringLiteral("username"), login},
                                      {QStringLiteral("password"), qEnvironmentVariable("CLM_DEV_DEMO_PASSWORD", QStringLiteral("demo-password-1"))}};
        const Reply reply = send("POST", QStringLiteral("/api/auth/login"), {}, QJsonDocument(credentials).toJson());
        return reply.json()[QStringLiteral("access_token")].toString().toLatin1();
    }

    // The "id" of every item of a list, in order.
    static QList<qint64> idsOf(const QJsonArray &list)
    {
        QList<qint64> ids;
        for (const QJsonValue &v : list)
            ids.append(v[QStringLiteral("id")].toInteger());
        return ids;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DevCatalogue> m_catalogue;
    std::unique_ptr<FakeBackend> m_backend;
    QNetworkAccessManager m_net;
};
