/*
 * Builds and parses length-prefixed binary messages. `encode` writes a record of tagged fields
 * behind a four-byte big-endian length. In the other direction, `Reader::feed` collects bytes
 * split at any point, and `Reader::next` cuts out one complete record at a time and has
 * `decodeRecord` walk it with a `FieldCursor`. Malformed records are passed over, but an oversized
 * length stops the reader for good.
 */
#include "domain/cast/cast_frame.h"

#include <QVarLengthArray>
#include <QtEndian>

namespace CastFrame {

namespace {

// Wire types of the record encoding.
constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kStartGroup = 3;
constexpr int kEndGroup = 4;
constexpr int kFixed32 = 5;

// Groups of unknown fields nest no deeper than this.
constexpr int kMaxGroupDepth = 32;

// Reads fields of one record; every read stays inside [pos, end).
class FieldCursor {
public:
    // Holds pointers only; the bytes must outlive the cursor and stay unmoved.
    FieldCursor(const char *begin, const char *end) : m_pos(begin), m_end(end) {}

    bool atEnd() const { return m_pos == m_end; }

    // Seven bits per byte, lowest group first, with the top bit meaning that more follow: AC 02
    // gives 0x2C + (2 << 7) = 300. Fails when the input ends in the middle of a number.
    bool readVarint(quint64 &value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos == m_end)
                return false;
            const quint8 byte = quint8(*m_pos++);
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false; // more than ten bytes
    }

    bool skip(quint64 count)
    {
        // Compared with what is left before the pointer moves, so a huge count cannot carry it
        // past the end.
        if (count > quint64(m_end - m_pos))
            return false;
        m_pos += count;
        return true;
    }

    bool readBytes(QByteArray &out)
    {
        quint64 length = 0;
        // The length can be any 64-bit number; it is checked before it is narrowed to `qsizetype`.
        if (!readVarint(length) || length > quint64(m_end - m_pos))
            return false;
        out = QByteArray(m_pos, qsizetype(length));
        m_pos += length;
        return true;
    }

    // Skips the value of a field whose tag has been read; a group is skipped
    // with everything inside it, up to its matching end.
    bool skipValue(quint64 fieldNumber, int wireType)
    {
        switch (wireType) {
        case kVarint: {
            quint64 ignored = 0;
            return readVarint(ignored);
        }
        case kFixed64:
            return skip(8);
        case kLengthDelimited: {
            quint64 length = 0;
            return readVarint(length) && skip(length);
        }
        case kFixed32:
            return skip(4);
        case kStartGroup:
            return skipGroup(fieldNumber);
        default:
            return false; // a stray end of group, or no such wire type
        }
    }

private:
    bool skipGroup(quint64 fieldNumber)
    {
        // Iterative: the open groups' field numbers, innermost last.
        QVarLengthArray<quint64, 8> open{fieldNumber};
        // Runs until the outermost group is closed. An end tag must name the innermost open group,
        // so groups that overlap are refused.
        while (!open.isEmpty()) {
            quint64 tag = 0;
            if (!readVarint(tag))
                return false;
            const quint64 number = tag >> 3;
            const int wire = int(tag & 7);
            if (wire == kEndGroup) {
                if (number != open.last())
                    return false;
                open.removeLast();
            } else if (wire == kStartGroup) {
                // The outermost group counts too: with 32 open, a further one is refused.
                if (open.size() >= kMaxGroupDepth)
                    return false;
                // Group tags were handled above, so `skipValue` does not come back into this
                // function and the stack stays shallow.
                open.append(number);
            } else if (!skipValue(number, wire)) {
                return false;
            }
        }
        return true;
    }

    const char *m_pos;
    const char *m_end;
};

// Decodes one record; none when it is malformed.
std::optional<Message> decodeRecord(const char *begin, const char *end)
{
    FieldCursor cursor(begin, end);
    Message message;
    quint64 payloadType = 0;
    QByteArray text;
    while (!cursor.atEnd()) {
        quint64 tag = 0;
        if (!cursor.readVarint(tag))
            return std::nullopt;
        // The low three bits are the wire type and the rest is the field number: 0x32 is 50, so
        // field 6, length-delimited.
        const quint64 number = tag >> 3;
        const int wire = int(tag & 7);
        if (number == 0)
            return std::nullopt;
        QByteArray bytes;
        // Number and wire type must both match; a known number with another wire type is skipped
        // like an unknown field. When a field is repeated, the last one wins.
        if (wire == kLengthDelimited && number >= 2 && number <= 4) {
            if (!cursor.readBytes(bytes))
                return std::nullopt;
            const QString value = QString::fromUtf8(bytes);
            if (number == 2)
                message.sourceId = value;
            else if (number == 3)
                message.destinationId = value;
            else
                message.nameSpace = value;
        } else if (wire == kLengthDelimited && number == 6) {
            if (!cursor.readBytes(text))
                return std::nullopt;
        } else if (wire == kVarint && number == 5) {
            if (!cursor.readVarint(payloadType))
                return std::nullopt;
        } else if (!cursor.skipValue(number, wire)) {
            // Anything else, the protocol version and a binary payload among
            // them, is passed over.
            return std::nullopt;
        }
    }
    // Decided after the loop because the type may come after the text. A type other than 0 leaves
    // the payload at its default.
    if (payloadType == 0)
        message.payload = text;
    return message;
}

} // namespace

// The inverse of `readVarint`: 300 becomes AC 02. The loop runs at least once, so 0 still gives
// one byte.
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

// The length counts UTF-8 bytes, not characters. Field 2 with "abc" gives 12 03 61 62 63.
QByteArray stringField(int fieldNumber, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return varint(quint64(fieldNumber) * 8 + kLengthDelimited) + varint(quint64(bytes.size())) + bytes;
}

QByteArray encode(const QString &nameSpace, const QString &json, const QString &sourceId, const QString &destinationId)
{
    QByteArray record;
    record += varint(1 * 8 + kVarint) + varint(0); // protocol version 0
    record += stringField(2, sourceId);
    record += stringField(3, destinationId);
    record += stringField(4, nameSpace);
    record += varint(5 * 8 + kVarint) + varint(0); // text payload
    record += stringField(6, json);

    QByteArray framed(4, Qt::Uninitialized);
    // The length covers the record alone, without these four bytes, which is how `next` reads it.
    qToBigEndian(quint32(record.size()), framed.data());
    return framed + record;
}

// Takes any piece of the stream, even part of a length prefix. Call `next` until it gives nothing,
// as one piece may complete several records.
void Reader::feed(const QByteArray &bytes)
{
    if (m_failed)
        return;
    // Records already handed out are dropped here, once per feed.
    m_buffer.remove(0, m_offset);
    m_offset = 0;
    m_buffer.append(bytes);
}

std::optional<Message> Reader::next()
{
    while (!m_failed && m_buffer.size() - m_offset >= 4) {
        const char *head = m_buffer.constData() + m_offset;
        const quint32 length = qFromBigEndian<quint32>(head);
        // Checked before waiting for the body, so a huge length cannot make the buffer grow. With
        // no believable length the next record's start is unknown, so the failure is final.
        if (length > kMaxRecordBytes) {
            m_failed = true;
            m_buffer.clear();
            m_offset = 0;
            return std::nullopt;
        }
        // Not all here yet; the offset stays put, and the same prefix is read again after the next
        // feed.
        if (m_buffer.size() - m_offset - 4 < qsizetype(length))
            return std::nullopt;
        std::optional<Message> message = decodeRecord(head + 4, head + 4 + length);
        // Moved on even when decoding failed, so a malformed record is skipped and the loop tries
        // the next one. A length of 6 moves it by 10.
        m_offset += 4 + qsizetype(length);
        if (message)
            return message;
    }
    return std::nullopt;
}

} // namespace CastFrame
