// Prints the local media server's loopback throughput for a 1 GiB file: the
// whole file on one connection, the file in eight sequential 128 MiB ranges
// on one kept-alive connection, and the whole file to eight clients at once
// (aggregate). The server runs on a thread of its own, as a renderer is
// another machine; the clients count the bytes and drop them. Each figure is
// the median of several runs, printed beside the target.
#include "domain/cast/local_media_server.h"
#include "bench_figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

using BenchFigures::median;

namespace {
constexpr qint64 kFileBytes = 1024LL * 1024 * 1024;
constexpr int kRanges = 8;
constexpr int kClients = 8;
constexpr int kRuns = 5;
constexpr double kTargetMBps = 250;

// One connection that sends its requests one after the other and counts the
// bytes of each reply's body, dropping them.
class CountingClient {
public:
    // The handlers are connected before connectToHost, so no signal can be missed. They capture
    // this, so the object has to stay at one address for as long as the socket lives.
    CountingClient(quint16 port, QByteArray target, QList<QByteArray> ranges)
        : m_target(std::move(target)), m_ranges(std::move(ranges)), m_scratch(1024 * 1024, Qt::Uninitialized)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this]() { pull(); });
        QObject::connect(&m_socket, &QTcpSocket::connected, [this]() { sendNext(); });
        // A close after the last body byte is no failure; one that comes while a reply is still
        // owed is.
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this]() { m_failed = !done(); });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    // m_next passes the last index only once the last body is complete. With eight ranges it ends
    // at 8, and 8 > 7 holds.
    bool done() const { return m_next > m_ranges.size() - 1 && m_inBody && m_left == 0; }
    bool failed() const { return m_failed; }
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    void sendNext()
    {
        QByteArray request = "GET " + m_target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
        if (!m_ranges[m_next].isEmpty())
            request += "range: " + m_ranges[m_next] + "\r\n";
        // The extra line break gives the blank line that ends the request head. Clearing m_inBody
        // and m_head makes pull() read what arrives next as a new reply head.
        m_socket.write(request + "\r\n");
        m_inBody = false;
        m_head.clear();
    }

    void pull()
    {
        qint64 n;
        while ((n = m_socket.read(m_scratch.data(), m_scratch.size())) > 0) {
            qint64 at = 0;
            if (!m_inBody) {
                m_head.append(m_scratch.constData(), n);
                // The head may arrive in pieces. Searching all of m_head also finds a terminator
                // split between two reads.
                const qsizetype end = m_head.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                const qsizetype lengthAt = m_head.toLower().indexOf("content-length:");
                // 15 is the length of "content-length:". Lowercasing keeps the length, so the
                // offset fits m_head too. Without the header the body counts as empty.
                m_left = lengthAt < 0 ? 0 : m_head.mid(lengthAt + 15, m_head.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
                // Finds where the body starts in this chunk. If 150 bytes of a 200-byte head came
                // earlier and this read brings 1000, m_head holds 1150, 950 of them body, so at is
                // 50.
                at = n - (m_head.size() - (end + 4));
                m_inBody = true;
            }
            const qint64 got = qMin(m_left, n - at);
            m_left -= got;
            m_bodyBytes += got;
            // The next request goes out only when the current body is complete, so replies never
            // overlap on the connection.
            if (m_left == 0 && m_next + 1 < m_ranges.size()) {
                ++m_next;
                sendNext();
            } else if (m_left == 0) {
                ++m_next;
            }
        }
    }

    QTcpSocket m_socket;
    QByteArray m_target;
    QList<QByteArray> m_ranges; // one request each; empty: no range header
    QByteArray m_scratch;
    QByteArray m_head;
    // Index of the request in flight; equals the list's size after the last reply.
    qsizetype m_next = 0;
    qint64 m_left = 0;
    qint64 m_bodyBytes = 0;
    bool m_inBody = false;
    bool m_failed = false;
};

// Runs the clients to their end; MB/s of all their bodies together, or 0
// when one failed or came short.
double transfer(quint16 port, const QByteArray &target, int clients, const QList<QByteArray> &ranges, qint64 expectedEach)
{
    // Started before the clients exist, so connecting counts towards the time.
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<CountingClient>> all;
    for (int i = 0; i < clients; ++i)
        all.push_back(std::make_unique<CountingClient>(port, target, ranges));
    auto finished = [&]() {
        for (const auto &c : all)
            if (!c->done() && !c->failed())
                return false;
        return true;
    };
    // The sockets live on this thread, so their handlers run inside processEvents. After ten
    // minutes the loop gives up, and a client that came short makes the result 0.
    while (!finished() && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double seconds = timer.nsecsElapsed() / 1e9;
    qint64 total = 0;
    for (const auto &c : all) {
        // The status line is not looked at; the byte count decides. If each range request were
        // answered with the whole file, the sum would be eight times too large and the run would
        // give 0.
        if (c->failed() || c->bodyBytes() != expectedEach)
            return 0;
        total += c->bodyBytes();
    }
    // One whole file is about 1073.7 MB, so 2 seconds give about 537 MB/s.
    return total / 1e6 / seconds;
}

void report(QTextStream &out, const char *label, const QList<double> &runs)
{
    // The unrounded median is compared, so 249.6 prints as 250 yet reads NOT MET.
    const double m = median(runs);
    out << "  " << QString::fromLatin1(label).leftJustified(36) << " median " << QString::number(m, 'f', 0).rightJustified(6)
        << " MB/s   target >= " << kTargetMBps << " MB/s: " << (m >= kTargetMBps ? "met" : "NOT MET") << "   (runs: " << BenchFigures::runList(runs) << ")\n";
    out.flush();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bench.mp4")));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(kFileBytes)) {
        out << "cannot make the 1 GiB file\n";
        return 1;
    }
    file.close();

    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    std::unique_ptr<LocalMediaServer> server;
    // The anchor belongs to serverThread, so the lambda runs there and the server is created on
    // that thread. The blocking call returns after server is set, which makes the check below
    // valid.
    QMetaObject::invokeMethod(&anchor, [&]() { server = LocalMediaServer::start(file.fileName()); }, Qt::BlockingQueuedConnection);
    if (!server) {
        out << "the server did not start\n";
        return 1;
    }
    const quint16 port = server->port();
    const QByteArray target = "/" + server->token().toLatin1() + "/bench.mp4";

    QList<QByteArray> ranges;
    constexpr qint64 kRangeBytes = kFileBytes / kRanges;
    // Range ends are inclusive: the first is 0-134217727, the last 939524096-1073741823. kRanges
    // must divide kFileBytes exactly, or the sum misses the expected size.
    for (int i = 0; i < kRanges; ++i)
        ranges << "bytes=" + QByteArray::number(i * kRangeBytes) + '-' + QByteArray::number((i + 1) * kRangeBytes - 1);

    transfer(port, target, 1, {QByteArray()}, kFileBytes); // warm-up
    QList<double> whole, ranged, parallel;
    // The three kinds take turns, so a slow spell of the machine does not fall on one kind alone.
    for (int r = 0; r < kRuns; ++r) {
        whole << transfer(port, target, 1, {QByteArray()}, kFileBytes);
        ranged << transfer(port, target, 1, ranges, kFileBytes);
        parallel << transfer(port, target, kClients, {QByteArray()}, kFileBytes);
    }
    out << "local media server, loopback, 1 GiB file (MB = 10^6 bytes):\n";
    report(out, "whole file, one connection", whole);
    report(out, "8 x 128 MiB ranges, one connection", ranged);
    report(out, "8 clients at once, aggregate", parallel);
    out << "  resident memory at the end: " << QString::number(BenchFigures::rssMiB(), 'f', 0) << " MiB (peak "
        << QString::number(BenchFigures::peakRssMiB(), 'f', 0) << " MiB)\n";

    // The server is destroyed on its own thread, and before quit(), as the blocking call needs
    // that thread's event loop still running.
    QMetaObject::invokeMethod(&anchor, [&]() { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
