#include "domain/cast/media_request.h"

namespace MediaRequest {

Plan plan(const QByteArray &rawPath, const std::optional<QByteArray> &range, const QString &token, qint64 size)
{
    Q_UNUSED(rawPath);
    Q_UNUSED(range);
    Q_UNUSED(token);
    Plan out;
    out.size = size;
    return out; // TODO
}

} // namespace MediaRequest
