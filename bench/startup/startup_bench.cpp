// Start-up benchmark of Calimora Music.
//
// For the app and for a bare Qt window program (the floor) it measures, each
// as the median of several runs on the X display in $DISPLAY:
//   - the time from starting the process to its first painted main window
//     frame (the program prints "first-paint" once that frame is drawn);
//   - resident memory after 10 s idle;
//   - CPU used while idle, over the 5 s after those 10 s.
// The app runs with a fresh home whose preferences point it at the local
// development backend (started here when none answers on the port).
//
//   clm-bench-startup [--runs N] [--idle S] [--port P]
#include "bench_figures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <unistd.h>

using BenchFigures::answers;
using BenchFigures::rssMiB;
using BenchFigures::cpuSeconds;

namespace {
struct Sample {
    double firstPaintMs = -1;
    double rssMiB = -1;
    double idleCpuPercent = -1;
};

QTextStream out(stdout);

// The median of the runs that gave a figure (a missing one is -1).
double median(QList<double> values)
{
    values.removeIf([](double v) { return v < 0; });
    return BenchFigures::median(values);
}

Sample runOnce(const QString &program, const QProcessEnvironment &environment, int idleSeconds)
{
    Sample sample;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return sample;
    QByteArray seen;
    while (clock.elapsed() < 20000) {
        if (process.canReadLine() || process.waitForReadyRead(50)) {
            seen += process.readAll();
            if (seen.contains("first-paint")) {
                sample.firstPaintMs = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
        if (process.state() != QProcess::Running)
            break;
    }
    // A negative idle time measures the first frame only.
    if (sample.firstPaintMs >= 0 && idleSeconds >= 0) {
        QThread::msleep(ulong(idleSeconds) * 1000);
        const qint64 pid = process.processId();
        sample.rssMiB = rssMiB(pid);
        const double before = cpuSeconds(pid);
        QThread::msleep(5000);
        const double after = cpuSeconds(pid);
        if (before >= 0 && after >= 0)
            sample.idleCpuPercent = (after - before) / 5.0 * 100.0;
    }
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    return sample;
}

void printRow(const QString &name, const QList<Sample> &samples)
{
    QList<double> paint, rss, cpu;
    QStringList each;
    for (const Sample &s : samples) {
        paint << s.firstPaintMs;
        rss << s.rssMiB;
        cpu << s.idleCpuPercent;
        each << QString::number(s.firstPaintMs, 'f', 1);
    }
    out << qSetFieldWidth(10) << Qt::left << name << qSetFieldWidth(0)
        << "first frame " << QString::number(median(paint), 'f', 1) << " ms (runs: " << each.join(QStringLiteral(", ")) << ")"
        << ", idle RSS " << QString::number(median(rss), 'f', 1) << " MiB"
        << ", idle CPU " << QString::number(median(cpu), 'f', 2) << " %\n";
    out.flush();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Start-up benchmark of Calimora Music"));
    parser.addHelpOption();
    QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per program."), QStringLiteral("n"), QStringLiteral("5"));
    QCommandLineOption idleOption(QStringLiteral("idle"), QStringLiteral("Idle seconds before measuring."), QStringLiteral("s"), QStringLiteral("10"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the development backend."), QStringLiteral("port"), QStringLiteral("8801"));
    parser.addOptions({runsOption, idleOption, portOption});
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int idle = std::max(0, parser.value(idleOption).toInt());
    const quint16 port = quint16(parser.value(portOption).toUInt());

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QTextStream(stderr) << "clm-bench-startup: set DISPLAY to an X display (for example an Xvfb)\n";
        return 2;
    }

    QTemporaryDir work;
    QProcess backend;
    if (!answers(port)) {
#ifdef CLM_BENCH_BACKEND
        backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        backend.start(QStringLiteral(CLM_BENCH_BACKEND),
                      {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"), work.filePath(QStringLiteral("dev-data")),
                       QStringLiteral("--quiet")});
        QElapsedTimer wait;
        wait.start();
        while (!answers(port) && wait.elapsed() < 120000)
            QThread::msleep(200);
#endif
        if (!answers(port)) {
            QTextStream(stderr) << "clm-bench-startup: no development backend answers on port " << port << '\n';
            return 2;
        }
    }

    // A home whose preferences point the app at the development backend.
    const QString home = work.filePath(QStringLiteral("home"));
    const QString config = home + QStringLiteral("/.config");
    QDir().mkpath(config + QStringLiteral("/Calimora/Calimora Music"));
    QFile prefs(config + QStringLiteral("/Calimora/Calimora Music/preferences.json"));
    if (!prefs.open(QIODevice::WriteOnly))
        return 2;
    prefs.write(QStringLiteral("{\"clm_api_base\": \"http://127.0.0.1:%1\", \"clm_ui_lang\": \"en\"}\n").arg(port).toUtf8());
    prefs.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("CLM_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    // With no session bus, the toolkit's libdbus would launch a bus daemon for
    // every program started here (the floor included), each outliving it.
    if (env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty()
        && !QFileInfo(env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/bus")).exists())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));

    out << "Start-up benchmark: " << runs << " runs each, idle " << idle << " s, display " << qEnvironmentVariable("DISPLAY")
        << ", backend http://127.0.0.1:" << port << "\n";
    out.flush();
    // Warm the file cache once for each, then alternate the two programs.
    runOnce(QStringLiteral(CLM_BENCH_FLOOR), env, -1);
    runOnce(QStringLiteral(CLM_BENCH_APP), env, -1);
    QList<Sample> floor, floorMpv, appSamples;
    for (int i = 0; i < runs; ++i) {
        floor << runOnce(QStringLiteral(CLM_BENCH_FLOOR), env, idle);
        appSamples << runOnce(QStringLiteral(CLM_BENCH_APP), env, idle);
        floorMpv << runOnce(QStringLiteral(CLM_BENCH_FLOOR_MPV), env, -1);
    }
    printRow(QStringLiteral("floor"), floor);
    printRow(QStringLiteral("app"), appSamples);
    // For reading the gap: the floor window linked with libmpv, first frame only.
    printRow(QStringLiteral("floor+mpv"), floorMpv);

    QList<double> fp, ap, ar, ac;
    for (const Sample &s : floor)
        fp << s.firstPaintMs;
    for (const Sample &s : appSamples) {
        ap << s.firstPaintMs;
        ar << s.rssMiB;
        ac << s.idleCpuPercent;
    }
    const double over = median(ap) - median(fp);
    out << "first frame over the floor: " << QString::number(over, 'f', 1) << " ms (target: within 150 ms) "
        << (median(ap) >= 0 && median(fp) >= 0 && over <= 150 ? "met" : "MISSED") << "\n";
    out << "idle memory: " << QString::number(median(ar), 'f', 1) << " MiB (target: under 100 MiB) "
        << (median(ar) >= 0 && median(ar) < 100 ? "met" : "MISSED") << "\n";
    out << "idle CPU: " << QString::number(median(ac), 'f', 2) << " % (target: none while nothing plays) "
        << (median(ac) >= 0 && median(ac) < 0.5 ? "met" : "MISSED") << "\n";

    if (backend.state() == QProcess::Running) {
        backend.terminate();
        backend.waitForFinished(3000);
    }
    return 0;
}
