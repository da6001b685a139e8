#include "domain/cast/media_request.h"

#include <QByteArrayList>
#include <QUrl>

#include <limits>

namespace MediaRequest {

namespace {

// The path's segments, percent-decoded one by one (so an encoded "/" stays
// inside its segment). "/" has none, "/a" one, "/a/" two (the second empty).
QStringList segments(const QByteArray &rawPath)
{
    QByteArray path = rawPath;
    if (path.startsWith('/'))
        path.remove(0, 1);
    QStringList out;
    if (path.isEmpty())
        return out;
    for (const QByteArray &piece : path.split('/'))
        out.append(QUrl::fromPercentEncoding(piece));
    return out;
}

// A decimal number with optional blanks around it; none when the text is
// anything else. Numbers too large for a byte offset saturate, so that they
// stay out of every file's range instead of wrapping round.
std::optional<qint64> number(const QByteArray &text)
{
    const QByteArray digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

Plan partial(qint64 start, qint64 end, qint64 size)
{
    Plan out;
    out.size = size;
    if (end < start || end >= size) {
        out.status = 416;
        return out;
    }
    out.status = 206;
    out.start = start;
    out.length = end - start + 1;
    return out;
}

} // namespace

Plan plan(const QByteArray &rawPath, const std::optional<QByteArray> &range, const QString &token, qint64 size)
{
    Plan out;
    out.size = qMax<qint64>(0, size);
    const QStringList parts = segments(rawPath);
    if (parts.size() < 2 || parts.first() != token || token.isEmpty())
        return out; // 403
    static const QByteArray kUnit = QByteArrayLiteral("bytes=");
    if (!range || !range->startsWith(kUnit)) {
        out.status = 200;
        out.length = out.size;
        return out;
    }
    const QByteArrayList pieces = range->mid(kUnit.size()).split('-');
    // "-N": the last N bytes.
    if (pieces.size() == 2 && pieces[0].trimmed().isEmpty()) {
        if (const std::optional<qint64> suffix = number(pieces[1])) {
            if (*suffix == 0)
                return partial(0, -1, out.size); // 416
            return partial(qMax<qint64>(0, out.size - *suffix), out.size - 1, out.size);
        }
    }
    // Without a "-" the text names no start: the whole file from byte 0.
    const qint64 start = pieces.size() > 1 ? number(pieces[0]).value_or(0) : 0;
    const std::optional<qint64> end = pieces.size() > 1 ? number(pieces[1]) : std::nullopt;
    return partial(start, end.value_or(out.size - 1), out.size);
}

} // namespace MediaRequest
