#pragma once
#include "platform/observable.h"

#include <QString>
#include <qcoro/qcorotask.h>

class ApiClient;

// The account: restores the saved sign-in and holds the account's details.
// The bearer token itself lives in the ApiClient.
class AuthState : public Observable {
    Q_OBJECT
public:
    AuthState(ApiClient *api, QString shareRegion = QStringLiteral("intl"), QObject *parent = nullptr);
    ~AuthState() override;

    ApiClient *api() const { return m_api; }
    const QString &shareRegion() const { return m_shareRegion; }

    // Restores the saved token and the account's details.
    QCoro::Task<> bootstrap();

protected:
    ApiClient *m_api;
    QString m_shareRegion;
};
