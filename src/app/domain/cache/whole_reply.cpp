/*
 * Sends one HTTP request and suspends the coroutine until the reply ends, runs out of time or
 * grows too large. The signal handlers and the timer all go through the `finish` lambda, which
 * records the first ending in a shared `End` and wakes the coroutine from the event loop. Only
 * then is the ending turned into an exception or into a status and body.
 */
#include "domain/cache/whole_reply.h"

#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/network_access.h"
#include "platform/scheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

// The arguments are taken by value because a coroutine can outlive the caller's temporaries.
// `idle` stays false, so the time-out covers the whole exchange.
QCoro::Task<WholeReply> WholeReply::fetch(QUrl url, qint64 timeoutMs, qint64 maxBytes)
{
    Request request;
    request.url = std::move(url);
    request.timeoutMs = timeoutMs;
    request.maxBytes = maxBytes;
    QCoro::Task<WholeReply> sent = send(std::move(request));
    co_return co_await std::move(sent);
}

QCoro::Task<WholeReply> WholeReply::send(Request request)
{
    auto *network = new NetworkAccess();
    // The reply is still read after `finished`, once the coroutine has resumed.
    network->setAutoDeleteReplies(false);
    network->setTransferTimeout(0);
    if (request.direct)
        network->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest head(request.url);
    // A plain GET follows redirects, though not from https to http. Other methods get the redirect
    // itself as the answer, so a POST met with 302 yields status 302, unless same-origin redirects
    // are asked for.
    if (request.method == "GET" && !request.sameOriginRedirects)
        head.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    else
        head.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          request.sameOriginRedirects ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        head.setRawHeader(name, value);
    QNetworkReply *reply = request.method == "GET" ? network->get(head) : network->sendCustomRequest(head, request.method, request.body);
    reply->setParent(network);

    enum class End { none, finished, timedOut, tooLarge };
    // Each connection copies `finish`; sharing this value is what lets all the copies see that one
    // has already ended the exchange.
    auto end = std::make_shared<End>(End::none);
    Completer<> done;
    auto finish = [reply, end, done](End why) mutable {
        if (*end != End::none)
            return;
        *end = why;
        // `abort()` emits `finished` too, so the handlers are removed before it.
        if (why != End::finished) {
            reply->disconnect();
            reply->abort();
        }
        // Queued, so the coroutine does not resume, and release the client, inside a signal of the
        // reply.
        QMetaObject::invokeMethod(reply->manager(), [done]() mutable { done.complete(); }, Qt::QueuedConnection);
    };
    const qint64 maxBytes = request.maxBytes;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finish]() mutable { finish(End::finished); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [finish, maxBytes](qint64 received, qint64 total) mutable {
        // `total` is -1 while the length is unknown, and then only the received count matters.
        // With a limit of 1000, an announced 5000 ends the exchange at the first progress signal;
        // exactly 1000 is allowed.
        if (received > maxBytes || total > maxBytes)
            finish(End::tooLarge);
    });
    const qint64 timeoutMs = request.timeoutMs;
    // Shared because `restart` replaces the timer while the coroutine is suspended.
    auto limit = std::make_shared<Timer>(Scheduler::instance().singleShot(timeoutMs, [finish]() mutable { finish(End::timedOut); }));
    if (request.idle) {
        auto restart = [limit, end, finish, timeoutMs]() {
            if (*end != End::none)
                return;
            *limit = Scheduler::instance().singleShot(timeoutMs, [finish]() mutable { finish(End::timedOut); });
        };
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, restart);
        QObject::connect(reply, &QNetworkReply::requestSent, reply, restart);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, restart);
    }
    co_await done.future();
    limit->cancel();

    // Deletes the client on return and on every throw below; the reply is its child and goes with
    // it.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> owner(network, [](QNetworkAccessManager *n) { n->deleteLater(); });
    // The ending is tested before the reply's error, because an aborted reply also carries an
    // error.
    if (*end == End::timedOut)
        throw TimeoutError((request.idle ? QStringLiteral("No answer within %1 s") : QStringLiteral("No complete reply within %1 s")).arg(timeoutMs / 1000));
    if (*end == End::tooLarge)
        throw PlainError(QStringLiteral("The reply is too large"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt's codes below `ContentAccessDenied` are connection and proxy failures. A 404 therefore
    // passes as a status, while a connection lost in the middle of a 200 body throws.
    if (reply->error() != QNetworkReply::NoError && (!status.isValid() || reply->error() < QNetworkReply::ContentAccessDenied))
        throw NetworkError(reply->errorString());
    if (!status.isValid())
        throw NetworkError(QStringLiteral("No HTTP reply"));
    WholeReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    co_return out;
}
