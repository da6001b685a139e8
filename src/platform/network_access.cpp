/*
 * Sends http and https requests through CurlReply and leaves other schemes to the base class,
 * after filling in the manager's redirect policy and timeout.
 */
#include "platform/network_access.h"

#include "platform/curl_reply.h"

#include <QNetworkProxy>

NetworkAccess::NetworkAccess(QObject *parent) : QNetworkAccessManager(parent)
{
    setProxy(QNetworkProxy::NoProxy);
}

QNetworkReply *NetworkAccess::createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body)
{
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkAccessManager::createRequest(operation, request, body);
    // The manager's defaults apply where the request sets none, as in the base class.
    QNetworkRequest effective(request);
    if (effective.attribute(QNetworkRequest::RedirectPolicyAttribute).isNull())
        effective.setAttribute(QNetworkRequest::RedirectPolicyAttribute, int(redirectPolicy()));
    // Zero counts as unset, so a request cannot use 0 to opt out of a timeout set on the manager.
    if (effective.transferTimeout() == 0)
        effective.setTransferTimeout(transferTimeout());
    return new CurlReply(operation, effective, body, this);
}
