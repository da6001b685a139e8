#pragma once
#include "domain/cache/whole_reply.h"

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

// The two HTTP exchanges of renderer control. Each one has its own client,
// closed afterwards; its time-outs run on the scheduler's clock and restart
// whenever the exchange moves on (connecting, sending, the reply's head and
// body).
namespace CastHttp {

constexpr qint64 kTimeoutMs = 6000;

// The body of a GET of `url` (status not judged); none on any failure, for
// a URL that is not http(s), or for a body over `maxBytes`.
QCoro::Task<std::optional<QByteArray>> getText(QUrl url, qint64 maxBytes);

// POSTs one SOAP body with its SOAPAction header and gives the whole reply.
// Time-outs, network errors and replies over `maxBytes` are thrown.
QCoro::Task<WholeReply> postSoap(QUrl url, QByteArray soapAction, QByteArray body, qint64 maxBytes);

} // namespace CastHttp
