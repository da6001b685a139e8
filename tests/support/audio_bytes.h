#pragma once
#include <QByteArray>

// `size` bytes (at least 12) that open with an ID3 audio signature, then a
// pattern: what the audio cache takes for an audio file.
inline QByteArray audioBytes(qint64 size)
{
    QByteArray b("ID3\x04\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    b.reserve(size);
    while (b.size() < size)
        b.append(char('a' + b.size() % 23));
    return b.left(size);
}
