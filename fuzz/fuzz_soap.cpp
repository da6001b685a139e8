// Any control reply: the first byte is the HTTP status (100 + byte * 2, so
// both successes and errors come up), the rest the body. Judging it never
// fails, an error status is always a failure, and a failure always has a
// short text.
#include "domain/cast/soap.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int status = 100 + int(data[0]) * 2;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const std::optional<QString> failure = Soap::replyFailure(status, body);
    if (status >= 400 && !failure)
        __builtin_trap();
    if (failure && (failure->isEmpty() || failure->size() > 200))
        __builtin_trap();
    return 0;
}
