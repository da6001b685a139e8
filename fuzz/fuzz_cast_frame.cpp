// Any bytes as a Cast device's stream: the reader hands out records in
// pieces without failing, and each record it hands out encodes and reads
// back the same.
#include "domain/cast/cast_frame.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void roundTrip(const CastFrame::Message &message)
{
    const QString text = QString::fromUtf8(message.payload);
    const QByteArray frame = CastFrame::encode(message.nameSpace, text, message.sourceId, message.destinationId);
    if (frame.size() - 4 > qsizetype(CastFrame::kMaxRecordBytes))
        return; // replacement characters may have grown it past the limit
    CastFrame::Reader again;
    again.feed(frame);
    const std::optional<CastFrame::Message> back = again.next();
    check(back.has_value() && !again.next() && !again.failed());
    check(back->sourceId == message.sourceId && back->destinationId == message.destinationId && back->nameSpace == message.nameSpace);
    check(back->payload == text.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the size of the pieces the stream arrives in.
    const qsizetype piece = qsizetype(data[0]) + 1;
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const qsizetype length = qsizetype(size) - 1;

    CastFrame::Reader reader;
    qsizetype handedOut = 0;
    for (qsizetype at = 0; at < length && !reader.failed(); at += piece) {
        reader.feed(QByteArray(bytes + at, qMin(piece, length - at)));
        while (std::optional<CastFrame::Message> message = reader.next()) {
            // Every record costs at least its four length bytes.
            handedOut += 4;
            check(handedOut <= length);
            check(message->payload.size() <= qsizetype(CastFrame::kMaxRecordBytes));
            roundTrip(*message);
        }
    }
    return 0;
}
