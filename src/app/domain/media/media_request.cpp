/*
 * Prepares requests and awaits their replies in a coroutine, with the body gathered in memory or
 * streamed to a file. The reply's signals and a timer work on one shared state, in which the first
 * reason to end wins. The coroutine then wakes once and turns that reason into a result or an
 * exception. A status of 400 or more is returned, not thrown, and detail draws the message from
 * its body.
 */
#include "domain/media/media_request.h"

#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {
// Deletion is left to the event loop, since the reply may still have events or signal handlers
// under way.
struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// None means the exchange is still running. Once another value is set it stays.
enum class End { None, Finished, TimedOut, TooLarge, WriteFailed };

// Held by shared_ptr, because the signal handlers and the timer's callback use it as well as the
// coroutine.
struct State {
    End end = End::None;
    QByteArray body;
    std::unique_ptr<QFile> file;
    Timer limit;

    // Creates `path` (and its folder) empty for writing.
    bool openFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        file = std::make_unique<QFile>(path);
        return file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
};

int statusOf(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no HTTP status: the headers have not come yet, or never did.
    return status.isValid() ? status.toInt() : 0;
}

[[noreturn]] void throwTransportError(QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        throw NetworkError(QStringLiteral("Failed host lookup: '%1'").arg(reply->url().host()));
    case QNetworkReply::SslHandshakeFailedError:
        throw TlsError(QStringLiteral("Handshake error in client (%1)").arg(reply->errorString()));
    case QNetworkReply::TimeoutError:
        throw TimeoutError(QStringLiteral("The connection timed out"));
    default:
        throw NetworkError(reply->errorString());
    }
}
} // namespace

void MediaRequest::prepare(QNetworkRequest &request, const std::optional<QString> &token, const QByteArray &accept)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Zero turns off Qt's own transfer time-out, so the timer in await is the one that decides.
    request.setTransferTimeout(0);
    request.setRawHeader("Accept", accept);
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
}

QCoro::Task<MediaRequest::Reply> MediaRequest::await(QNetworkReply *reply, qint64 timeoutMs, Limit limit, qint64 maxBytes,
                                                     std::optional<QString> saveTo)
{
    std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);
    auto state = std::make_shared<State>();
    Completer<> done;
    // Later calls return at once, so the wait is completed a single time. Signals are disconnected
    // before abort() because abort() emits finished(), which would run the handlers again.
    // Completion is queued so that the coroutine resumes from the event loop and not in the middle
    // of one of the reply's signals.
    auto finish = [reply, state, done](End why) mutable {
        if (state->end != End::None)
            return;
        state->end = why;
        state->limit.cancel();
        if (why != End::Finished) {
            reply->disconnect();
            reply->abort();
        }
        QMetaObject::invokeMethod(reply, [done]() mutable { done.complete(); }, Qt::QueuedConnection);
    };
    auto started = [reply, state, limit]() {
        if (limit == Limit::UntilReplyStarts && statusOf(reply) > 0)
            state->limit.cancel();
    };
    auto take = [reply, state, finish, maxBytes, saveTo]() mutable {
        if (state->end != End::None)
            return;
        const int status = statusOf(reply);
        const QByteArray chunk = reply->readAll();
        // The file is only for statuses below 400; an error body goes to memory even when `saveTo`
        // is given, so that it can be reported.
        if (saveTo && status > 0 && status < 400) {
            if (!state->file && !state->openFile(*saveTo))
                return finish(End::WriteFailed);
            if (state->file->write(chunk) != chunk.size())
                finish(End::WriteFailed);
            return;
        }
        state->body += chunk;
        // The size is checked after the chunk is added: a body of exactly the cap passes, one byte
        // more ends the exchange.
        const qint64 cap = status >= 400 ? kMaxErrorBytes : maxBytes;
        if (cap != kNoLimit && state->body.size() > cap)
            finish(End::TooLarge);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, started);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [started, take]() mutable {
        started();
        take();
    });
    // The last read comes first, as data may still be waiting. If it ends the exchange with a
    // failure, the Finished after it changes nothing.
    QObject::connect(reply, &QNetworkReply::finished, reply, [take, finish]() mutable {
        take();
        finish(End::Finished);
    });
    state->limit = Scheduler::instance().singleShot(timeoutMs, [finish]() mutable { finish(End::TimedOut); });
    co_await done.future();

    // Whatever went wrong, a file that was being written does not stay.
    struct PartialFile {
        std::shared_ptr<State> state;
        bool keep = false;
        // Runs on each way out, exceptions included. Locals are destroyed before the awaiting
        // coroutine resumes, so a caller that renames the file finds it closed.
        ~PartialFile()
        {
            if (!state->file)
                return;
            state->file->close();
            if (!keep)
                state->file->remove();
        }
    } partial{state};

    switch (state->end) {
    case End::TimedOut:
        throw TimeoutError(QStringLiteral("No reply from the server within %1 s").arg(timeoutMs / 1000));
    case End::TooLarge:
        throw PlainError(QStringLiteral("The server's reply is too large"));
    case End::WriteFailed:
        throw PlainError(QStringLiteral("Could not write %1").arg(*saveTo));
    default:
        break;
    }
    const int status = statusOf(reply);
    // Qt's codes below ContentAccessDenied are connection, TLS and proxy failures; the HTTP errors
    // such as 404 start there and pass on as a status. A connection lost halfway through a 200
    // reply therefore still throws.
    if (status == 0 || (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied))
        throwTransportError(reply);
    if (saveTo && status < 400) {
        // An empty body: the file exists all the same.
        if (!state->file && !state->openFile(*saveTo))
            throw PlainError(QStringLiteral("Could not write %1").arg(*saveTo));
        // Buffered data is written out now, so that a full disk shows up while the file is still
        // marked for removal.
        if (!state->file->flush())
            throw PlainError(QStringLiteral("Could not write %1").arg(*saveTo));
        partial.keep = true;
    }
    co_return Reply{status, state->body};
}

QString MediaRequest::detail(const QByteArray &body)
{
    // A blank `detail` counts as missing: for {"detail":" "} the message is the JSON text itself.
    const std::optional<JsonValue> parsed = Json::parse(body, kMaxErrorBytes);
    if (parsed && parsed->isMap()) {
        const JsonValue detail = parsed->toMap().value(QStringLiteral("detail"));
        if (detail.isString() && !detail.toString().trimmed().isEmpty())
            return detail.toString().trimmed();
    }
    const QString text = QString::fromUtf8(body).trimmed();
    return text.isEmpty() ? QStringLiteral("Request failed") : text;
}
