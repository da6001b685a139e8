#include "domain/cache/whole_reply.h"

#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/scheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

QCoro::Task<WholeReply> WholeReply::fetch(QUrl url, qint64 timeoutMs, qint64 maxBytes)
{
    auto *network = new QNetworkAccessManager();
    network->setAutoDeleteReplies(false);
    network->setTransferTimeout(0);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    reply->setParent(network);

    enum class End { none, finished, timedOut, tooLarge };
    auto end = std::make_shared<End>(End::none);
    Completer<> done;
    auto finish = [reply, end, done](End why) mutable {
        if (*end != End::none)
            return;
        *end = why;
        if (why != End::finished) {
            reply->disconnect();
            reply->abort();
        }
        QMetaObject::invokeMethod(reply->manager(), [done]() mutable { done.complete(); }, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, [finish]() mutable { finish(End::finished); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [finish, maxBytes](qint64 received, qint64 total) mutable {
        if (received > maxBytes || total > maxBytes)
            finish(End::tooLarge);
    });
    Timer limit = Scheduler::instance().singleShot(timeoutMs, [finish]() mutable { finish(End::timedOut); });
    co_await done.future();
    limit.cancel();

    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> owner(network, [](QNetworkAccessManager *n) { n->deleteLater(); });
    if (*end == End::timedOut)
        throw TimeoutError(QStringLiteral("No complete reply within %1 s").arg(timeoutMs / 1000));
    if (*end == End::tooLarge)
        throw PlainError(QStringLiteral("The reply is too large"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && (!status.isValid() || reply->error() < QNetworkReply::ContentAccessDenied))
        throw NetworkError(reply->errorString());
    if (!status.isValid())
        throw NetworkError(QStringLiteral("No HTTP reply"));
    WholeReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    co_return out;
}