#pragma once
#include <QNetworkAccessManager>

// The app's HTTP client: a QNetworkAccessManager whose http and https
// requests are each made exactly once, on a connection of their own (see
// CurlReply). QNetworkAccessManager's own HTTP stack sends a request again
// when a kept-alive connection closes before the reply begins, so a server
// that had already acted would act twice; this one never does. Other schemes
// (data:, file:, qrc:) are served by the base class as before. No proxy is
// used, whatever the environment names.
class NetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit NetworkAccess(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override;
};
