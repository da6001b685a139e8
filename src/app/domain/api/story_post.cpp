#include "domain/api/story_post.h"

#include "domain/api/multipart_form.h"
#include "platform/completer.h"
#include "platform/errors.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <QPointer>

namespace {
constexpr int kMaxMessageChars = 200;

} // namespace

QHttpMultiPart *StoryPost::form(qint64 trackId, const QString &title, const QByteArray &png)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multipart->append(MultipartForm::textPart(QStringLiteral("track_id"), QString::number(trackId)));
    multipart->append(MultipartForm::textPart(QStringLiteral("caption"), QStringLiteral("Listening to ") + title));
    multipart->append(MultipartForm::textPart(QStringLiteral("visibility"), QStringLiteral("friends")));
    QHttpPart media = MultipartForm::filePart(QStringLiteral("media"), QStringLiteral("viz_%1.png").arg(trackId),
                                              "application/octet-stream");
    media.setBody(png);
    multipart->append(media);
    return multipart;
}

QCoro::Task<StoryPost::Reply> StoryPost::send(QNetworkAccessManager *network, QString base, QString token, qint64 trackId,
                                              QString title, QByteArray png)
{
    QNetworkRequest request(QUrl(base + QStringLiteral("/api/stories")));
    // A redirect to another host would carry the token there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    QHttpMultiPart *multipart = form(trackId, title, png);
    png.clear();
    // The manager owns the reply; it goes away with the manager.
    QPointer<QNetworkReply> reply(network->post(request, multipart));
    multipart->setParent(reply);

    Completer<> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(); });
    co_await done.future();
    if (!reply)
        throw NetworkError(QStringLiteral("The connection closed before the reply arrived"));
    reply->deleteLater();

    // No status, or a failure below 400 (a refused redirect answers with its
    // 3xx; a reply cut short keeps its 2xx): the story was not taken.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (reply->error() != QNetworkReply::NoError && status.toInt() < 400))
        throw NetworkError(reply->errorString());
    Reply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    co_return out;
}

QString StoryPost::failureMessage(const QByteArray &body)
{
    QString text = QString::fromUtf8(body);
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (end >= 0)
        text.truncate(end);
    if (text.size() > kMaxMessageChars) {
        // Never half a character made of two code units.
        text.truncate(text.at(kMaxMessageChars - 1).isHighSurrogate() ? kMaxMessageChars - 1 : kMaxMessageChars);
    }
    return text;
}
