// Any request path, range header and file size: the plan is one of the four
// answers, and a body it asks for always lies inside the file.
//
// Input: lines of the path, the range header (when there is a second line)
// and the file's size in decimal (when there is a third; else 1000).
#include "domain/cast/media_request.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString token = QStringLiteral("clm-0123456789abcdef0123456789abcdef");
    const QByteArrayList lines = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n');
    const QByteArray path = lines.value(0);
    const std::optional<QByteArray> range = lines.size() > 1 ? std::optional<QByteArray>(lines[1]) : std::nullopt;
    bool ok = false;
    const qint64 given = lines.size() > 2 ? lines[2].toLongLong(&ok) : 0;
    const qint64 fileSize = ok ? qMax<qint64>(0, given) : 1000;

    const MediaRequest::Plan plan = MediaRequest::plan(path, range, token, fileSize);
    if (plan.size != fileSize)
        __builtin_trap();
    switch (plan.status) {
    case 200:
        if (plan.start != 0 || plan.length != fileSize)
            __builtin_trap();
        break;
    case 206:
        if (plan.start < 0 || plan.length < 1 || plan.start > fileSize - plan.length || !range || !range->startsWith("bytes="))
            __builtin_trap();
        break;
    case 403:
    case 416:
        if (plan.length != 0)
            __builtin_trap();
        break;
    default:
        __builtin_trap();
    }
    // Only a path whose first segment decodes to the token, with a second
    // segment after it, gets anything but 403.
    const QByteArray rooted = path.startsWith('/') ? path.mid(1) : path;
    const qsizetype slash = rooted.indexOf('/');
    const bool tokenFirst = slash >= 0 && QUrl::fromPercentEncoding(rooted.left(slash)) == token;
    if ((plan.status != 403) != tokenFirst)
        __builtin_trap();
    // The same question gives the same answer.
    const MediaRequest::Plan again = MediaRequest::plan(path, range, token, fileSize);
    if (again.status != plan.status || again.start != plan.start || again.length != plan.length)
        __builtin_trap();
    return 0;
}
