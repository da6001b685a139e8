#include "domain/cast/cast_frame.h"

namespace CastFrame {

QByteArray varint(quint64 value)
{
    QByteArray out;
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
    return out;
}

QByteArray stringField(int fieldNumber, const QString &text)
{
    Q_UNUSED(fieldNumber);
    Q_UNUSED(text);
    return {}; // TODO
}

QByteArray encode(const QString &nameSpace, const QString &json, const QString &sourceId, const QString &destinationId)
{
    Q_UNUSED(nameSpace);
    Q_UNUSED(json);
    Q_UNUSED(sourceId);
    Q_UNUSED(destinationId);
    return {}; // TODO
}

void Reader::feed(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

std::optional<Message> Reader::next()
{
    return std::nullopt; // TODO
}

} // namespace CastFrame
