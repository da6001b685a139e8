// Any text as a media URL: the MIME guess never fails and always gives a type.
#include "domain/cast/cast_mime.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (guessMimeFromUrl(url).isEmpty())
        __builtin_trap();
    return 0;
}
