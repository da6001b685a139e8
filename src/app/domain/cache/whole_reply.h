#pragma once
#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

// A small reply held whole in memory (an intro clip).
struct WholeReply {
    int status = 0;
    QByteArray body;

    // GET with the client's default headers only; the whole reply must arrive
    // within `timeoutMs` and stay within `maxBytes`. Throws TimeoutError,
    // NetworkError, or PlainError for a reply that is too large.
    static QCoro::Task<WholeReply> fetch(QUrl url, qint64 timeoutMs, qint64 maxBytes);
};
