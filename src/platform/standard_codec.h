#pragma once
#include <QByteArray>
#include <QVariant>

// The codec of values crossing a method channel: null, booleans, integers,
// reals, texts, bytes, lists and maps with text keys. Values cross by copy;
// anything else is refused.
class StandardCodec {
public:
    // Fails with PlainError for a value the codec does not carry.
    static QByteArray encode(const QVariant &value);
    // Fails with FormatError for bytes that are not a whole encoded value.
    static QVariant decode(const QByteArray &bytes);
};
