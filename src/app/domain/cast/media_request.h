#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// What the local media server answers to one request, worked out from the
// request's path and range header alone. Pure.
namespace MediaRequest {

struct Plan {
    int status = 403;  // 200, 206, 403 or 416
    qint64 start = 0;  // first byte served
    qint64 length = 0; // bytes served
    qint64 size = 0;   // the file's size (for content-range)
};

// `rawPath`: the request target's path, still percent-encoded. `range`: the
// "range" header when present. `token`: the first path segment required.
Plan plan(const QByteArray &rawPath, const std::optional<QByteArray> &range, const QString &token, qint64 size);

} // namespace MediaRequest
