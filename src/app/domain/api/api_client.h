#pragma once
#include "platform/errors.h"
#include "platform/observable.h"

#include <QByteArray>
#include "platform/json.h"
#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

// A reply that brought more bytes than its request allows (packed or
// unpacked). The transfer is stopped as soon as it is over the limit.
class ReplyTooLargeError : public PlainError {
public:
    explicit ReplyTooLargeError(qint64 limitBytes)
        : PlainError(QStringLiteral("The server's reply is too large")), m_limitBytes(limitBytes) {}
    qint64 limitBytes() const { return m_limitBytes; }

private:
    qint64 m_limitBytes;
};

// The one client of the backend REST API.
class ApiClient : public Observable {
    Q_OBJECT
public:
    using Query = QList<QPair<QString, QString>>;

    struct FilePart {
        QString field;        // form field name
        QString fileName;     // name sent with the part
        QString contentType;  // e.g. "audio/wav"
        QByteArray bytes;
        // When set, the part's content is streamed from this file (with its
        // length) instead of `bytes`.
        QString path;
    };

    static constexpr qint64 kAttemptTimeoutMs = 20000;
    static constexpr qint64 kResendDelayMs = 800;
    static constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;
    // Reply bodies up to this size are unpacked and decoded on the calling
    // thread; larger ones on a worker, so the UI thread never parses a large
    // body.
    static constexpr qint64 kInlineDecodeBytes = 64 * 1024;
    // An upload fails when no byte has moved either way for this long.
    static constexpr qint64 kUploadStallTimeoutMs = 5 * 60 * 1000;

    explicit ApiClient(const QString &base, QObject *parent = nullptr);
    ~ApiClient() override;

    // The base URL stored in the preferences (`clm_api_base`); when there is
    // none, the default is stored and used. CLM_API_BASE in the environment,
    // when set, is used for the run instead and nothing is stored.
    static QCoro::Task<QString> resolveInitialBase();
    static QString defaultBase();
    // The base URL of the process's client (for messages that name it).
    static QString currentBase();

    const QString &base() const { return m_base; }

    // The bearer token; none while signed out. Only the account state sets it.
    const std::optional<QString> &token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }
    bool signedIn() const { return m_token.has_value(); }

    // `maxReplyBytes` lowers the size limit of the reply (never above
    // kMaxReplyBytes): a reply that brings more fails with
    // ReplyTooLargeError before any of it is decoded.
    QCoro::Task<JsonValue> get(QString path, std::optional<Query> query = std::nullopt, qint64 maxReplyBytes = kMaxReplyBytes);
    QCoro::Task<JsonValue> post(QString path, std::optional<JsonValue> body = std::nullopt, qint64 maxReplyBytes = kMaxReplyBytes);
    QCoro::Task<JsonValue> del(QString path, std::optional<JsonValue> body = std::nullopt);
    QCoro::Task<JsonValue> put(QString path, JsonMap body);
    QCoro::Task<JsonValue> patch(QString path, JsonMap body);
    QCoro::Task<QString> getText(QString path, std::optional<Query> query = std::nullopt);
    // Posts the parts to the voice enrolment endpoint, never resent. A file
    // that cannot be opened fails before anything is sent.
    QCoro::Task<JsonValue> postMultipart(QList<FilePart> files);

    // The URL of `path` on the backend, with `query` replacing any query in it.
    QUrl url(const QString &path, const std::optional<Query> &query = std::nullopt) const;

    // For Parts that send their own requests with the same bearer token.
    QNetworkAccessManager *network() const { return m_network; }

    struct RawReply {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
    };

    // Reads a reply body as text in the charset its Content-Type names.
    static QString decodeText(const QByteArray &body, const QByteArray &contentType);
    // The message of a failed reply (status 400 or more).
    static QString _detailMessage(const JsonValue &value, int status, const QString &bodyText);

    // One request with the JSON headers and a time-out of its own, never
    // resent: the reply whatever its status, for callers that read failures
    // their own way. Fails only in transit (network, time-out, size).
    QCoro::Task<RawReply> sendOnce(QByteArray verb, QString path, std::optional<QByteArray> body, qint64 timeoutMs);

private:
    QCoro::Task<JsonValue> _send(QByteArray verb, QString path, std::optional<Query> query, std::optional<QByteArray> body,
                                 qint64 maxReplyBytes = kMaxReplyBytes);
    QCoro::Task<RawReply> _attempt(QByteArray verb, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                   std::optional<QByteArray> body, qint64 timeoutMs, qint64 maxReplyBytes = kMaxReplyBytes);
    QList<QPair<QByteArray, QByteArray>> jsonHeaders() const;
    static JsonValue _decode(const RawReply &reply);
    // _decode, on a worker when the body is large.
    static QCoro::Task<JsonValue> decodeReply(RawReply reply);

    QString m_base;
    std::optional<QString> m_token;
    QNetworkAccessManager *m_network;
};

// The one line a banner or snack bar shows for any failure.
QString formatApiError(const std::exception &error);
QString formatApiError(std::exception_ptr error);
// The error's own text, for screens that show it rather than the line above:
// for a reply of the backend its message, for any other error its text.
QString ownErrorText(std::exception_ptr error);
