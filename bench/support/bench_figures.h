#pragma once
// What the benchmark programs share: the median of their runs, CPU time and
// resident memory of a process from /proc, a count of the paints a widget
// gets, and whether a development backend answers on a port.
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <algorithm>

#include <unistd.h>

namespace BenchFigures {

// The median of the values; -1 when there are none.
inline double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The runs, comma-separated, for printing beside their median.
inline QString runList(const QList<double> &values, int decimals = 0)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', decimals);
    return parts.join(QStringLiteral(", "));
}

// Whether something accepts connections on the loopback port.
inline bool answers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(300);
}

// CPU time (user + system) the process has used, in seconds, or -1.
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// A memory line of /proc/<pid>/status ("VmRSS", "VmHWM", …) in MiB, or -1.
inline double statusMiB(const char *field, qint64 pid = QCoreApplication::applicationPid())
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Resident memory of the process in MiB (this process by default), or -1.
inline double rssMiB(qint64 pid = QCoreApplication::applicationPid()) { return statusMiB("VmRSS", pid); }

// The peak resident memory of the process in MiB, or -1.
inline double peakRssMiB(qint64 pid = QCoreApplication::applicationPid()) { return statusMiB("VmHWM", pid); }

// Counts the paints a widget receives (install it as an event filter).
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace BenchFigures
