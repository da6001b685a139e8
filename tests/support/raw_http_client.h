#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

// A plain HTTP/1.1 client on one connection, for the tests and benchmarks of
// servers: sends requests byte for byte as given (several at once if asked)
// and reads the replies one by one by their content-length, keeping the body
// or only counting it. Reads go straight from the socket into one fixed
// buffer, so a client that only counts holds no more memory for 1 GiB than
// for 1 KiB. Waits turn the event loop (the server may run in this thread).
class RawHttpClient {
public:
    struct Reply {
        int status = 0;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;                       // empty when the body was only counted
        qint64 bodyBytes = 0;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    };

    RawHttpClient() : m_scratch(256 * 1024, Qt::Uninitialized) {}

    bool connectTo(quint16 port, const QString &host = QStringLiteral("127.0.0.1"), int realMs = 5000)
    {
        m_socket.connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
        waitFor([&]() { return m_socket.state() == QAbstractSocket::ConnectedState || m_socket.state() == QAbstractSocket::UnconnectedState; },
                realMs);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    static QByteArray request(const QByteArray &method, const QByteArray &target, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QByteArray out = method + ' ' + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
        for (const auto &[name, value] : headers)
            out += name + ": " + value + "\r\n";
        return out + "\r\n";
    }

    void send(const QByteArray &raw)
    {
        m_socket.write(raw);
        m_socket.flush();
    }

    // The next reply; none when the connection ends or `realMs` pass first.
    // A reply to HEAD has no body: say so with `headOnly`.
    std::optional<Reply> read(bool headOnly = false, bool keepBody = true, int realMs = 10000)
    {
        m_reply = Reply();
        m_inHead = true;
        m_done = false;
        m_headOnly = headOnly;
        m_keepBody = keepBody;
        // What came after the previous reply belongs to this one.
        const QByteArray carried = std::exchange(m_carry, QByteArray());
        feed(carried.constData(), carried.size());
        waitFor([&]() {
            pull();
            return m_done || m_socket.state() != QAbstractSocket::ConnectedState;
        }, realMs);
        if (!m_done)
            return std::nullopt;
        return m_reply;
    }

    // Whether the server closed the connection within `realMs`.
    bool waitClosed(int realMs = 5000)
    {
        waitFor([&]() {
            pull();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        }, realMs);
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }

    // Whether reply bytes arrived within `realMs`; reads none of them.
    bool waitReadable(int realMs = 5000)
    {
        waitFor([&]() { return m_socket.bytesAvailable() > 0 || m_socket.state() != QAbstractSocket::ConnectedState; }, realMs);
        return m_socket.bytesAvailable() > 0;
    }

    QTcpSocket &socket() { return m_socket; }

private:
    template<typename Done>
    void waitFor(Done done, int realMs)
    {
        const QDeadlineTimer deadline(realMs);
        QEventLoop loop;
        const auto wake = [&]() { loop.quit(); };
        const QMetaObject::Connection a = QObject::connect(&m_socket, &QTcpSocket::readyRead, &loop, wake);
        const QMetaObject::Connection b = QObject::connect(&m_socket, &QTcpSocket::stateChanged, &loop, wake);
        const QMetaObject::Connection c = QObject::connect(&m_socket, &QTcpSocket::bytesWritten, &loop, wake);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, wake);
        tick.start(20); // only a backstop: socket signals end the waits
        while (!done() && !deadline.hasExpired())
            loop.exec();
        QObject::disconnect(a);
        QObject::disconnect(b);
        QObject::disconnect(c);
    }

    // Reads what has arrived (bytes past the current reply are kept for the
    // next). Unbuffered, the socket sees the end of the connection only here.
    void pull()
    {
        for (;;) {
            const qint64 n = m_socket.read(m_scratch.data(), m_scratch.size());
            if (n <= 0)
                return;
            feed(m_scratch.constData(), n);
        }
    }

    void feed(const char *data, qint64 size)
    {
        qint64 at = 0;
        if (m_done) {
            m_carry.append(data, size);
            return;
        }
        if (m_inHead) {
            m_head.append(data, size);
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            parseHead(m_head.left(end));
            const QByteArray rest = m_head.mid(end + 4);
            m_head.clear();
            m_inHead = false;
            m_left = m_headOnly ? 0 : m_reply.header("content-length").toLongLong();
            data = rest.constData();
            size = rest.size();
            consumeBody(data, size, at);
            if (at < size)
                m_carry.append(data + at, size - at);
            return;
        }
        consumeBody(data, size, at);
        if (at < size)
            m_carry.append(data + at, size - at);
    }

    void consumeBody(const char *data, qint64 size, qint64 &at)
    {
        const qint64 n = qMin(m_left, size);
        if (m_keepBody)
            m_reply.body.append(data, n);
        m_reply.bodyBytes += n;
        m_left -= n;
        at = n;
        if (m_left == 0)
            m_done = true;
    }

    void parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        m_reply.status = statusLine.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                m_reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }

    QTcpSocket m_socket;
    QByteArray m_scratch;
    QByteArray m_head;
    QByteArray m_carry;
    Reply m_reply;
    qint64 m_left = 0;
    bool m_inHead = true;
    bool m_done = false;
    bool m_headOnly = false;
    bool m_keepBody = true;
};
