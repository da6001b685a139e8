#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <qcoro/qcorotask.h>

// A small reply held whole in memory (an intro clip, a device description).
struct WholeReply {
    int status = 0;
    QByteArray body;

    // GET with the client's default headers only; the whole reply must arrive
    // within `timeoutMs` and stay within `maxBytes`. Throws TimeoutError,
    // NetworkError, or PlainError for a reply that is too large.
    static QCoro::Task<WholeReply> fetch(QUrl url, qint64 timeoutMs, qint64 maxBytes);

    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // With `idle`, the time-out starts again whenever the exchange moves
        // on (connected, request sent, head or body bytes received); without
        // it, the whole reply must arrive within `timeoutMs`.
        qint64 timeoutMs = 0;
        bool idle = false;
        qint64 maxBytes = 0;
        // Redirects to the same scheme, host and port only; none otherwise.
        bool sameOriginRedirects = false;
        // Straight to the host, never through a proxy (devices on the LAN).
        bool direct = false;
    };
    // Any request, with the same failures as `fetch`. The HTTP status is
    // given, not judged.
    static QCoro::Task<WholeReply> send(Request request);
};
