#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// The framing of the Cast channel: each message is one CastMessage record in
// protocol buffers, preceded by its length as four big-endian bytes.
namespace CastFrame {

// Largest record accepted from a device; a longer one ends the session.
constexpr quint32 kMaxRecordBytes = 64 * 1024;

inline const QString kConnectionNamespace = QStringLiteral("urn:x-cast:com.google.cast.tp.connection");
inline const QString kReceiverNamespace = QStringLiteral("urn:x-cast:com.google.cast.tp.receiver");
inline const QString kMediaNamespace = QStringLiteral("urn:x-cast:com.google.cast.media");
inline const QString kHeartbeatNamespace = QStringLiteral("urn:x-cast:com.google.cast.tp.heartbeat");

QByteArray varint(quint64 value);
QByteArray stringField(int fieldNumber, const QString &text);

// One text message, framed: length prefix and record.
QByteArray encode(const QString &nameSpace, const QString &json, const QString &sourceId = QStringLiteral("sender-0"),
                  const QString &destinationId = QStringLiteral("receiver-0"));

// One decoded record.
struct Message {
    QString sourceId;
    QString destinationId;
    QString nameSpace;
    QByteArray payload; // text payload (UTF-8), empty for a binary one
};

// Collects stream bytes and hands out whole records.
class Reader {
public:
    void feed(const QByteArray &bytes);
    // The next whole record; none while it is incomplete. A record that does
    // not decode is skipped, and so are unknown fields of any wire type.
    std::optional<Message> next();
    // A record announced larger than kMaxRecordBytes: the stream is unusable.
    bool failed() const { return m_failed; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0; // start of the first record not yet handed out
    bool m_failed = false;
};

} // namespace CastFrame
