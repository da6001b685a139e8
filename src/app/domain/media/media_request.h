#pragma once
#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

// One request of the media tools to the backend, awaited to its end.
class MediaRequest {
public:
    // What the time-out covers: the whole exchange, or only the wait until
    // the reply starts (the body is then read to its end without a limit).
    enum class Limit { WholeRequest, UntilReplyStarts };

    struct Reply {
        int status = 0;
        QByteArray body; // empty when the body went to a file
    };

    // Caps for bodies held in memory.
    static constexpr qint64 kMaxJsonBytes = 64 * 1024 * 1024;
    static constexpr qint64 kMaxErrorBytes = 1024 * 1024;
    static constexpr qint64 kNoLimit = -1;

    // Puts the bearer token (when there is one) and `accept` on `request`,
    // and keeps redirects from carrying the token elsewhere.
    static void prepare(QNetworkRequest &request, const std::optional<QString> &token, const QByteArray &accept);

    // Awaits `reply` (takes it over). A body of a reply below 400 is held in
    // memory up to `maxBytes` (kNoLimit: whole), or, when `saveTo` is given,
    // streamed into that file (created with its folder; removed again on any
    // failure). A failed reply's body is always held, up to kMaxErrorBytes.
    // Throws TimeoutError, NetworkError, TlsError or PlainError.
    static QCoro::Task<Reply> await(QNetworkReply *reply, qint64 timeoutMs, Limit limit, qint64 maxBytes,
                                    std::optional<QString> saveTo = std::nullopt);

    // The text a failed reply (status 400 or more) is reported with: a JSON
    // object's non-blank `detail`, else the trimmed body, else "Request failed".
    static QString detail(const QByteArray &body);
};
