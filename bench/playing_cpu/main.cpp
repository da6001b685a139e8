// CPU of the app while a track plays, beside bare libmpv playing the same file.
//
// The app is the player preview tool (the real start-up, shell and mini player,
// playing through libmpv with the null audio output) in a shown 1280×800
// window on an X display; the floor is clm-bench-bare-mpv playing the same URL
// of the development backend with the same options, in the same run. Both
// repeat the track. CPU is user plus system time from /proc/<pid>/stat.
//
// Phases, one after the other:
//   playing   the app and bare libmpv over --seconds (in windows of --window
//             seconds; the median window and the whole span are printed);
//   paused    the app with playback paused, window shown;
//   minimised the app playing with its window minimised, beside bare libmpv;
//   minimised and paused.
// Each of the last three lasts --phase-seconds.
//
// With --now-playing the app shows the now-playing screen (moving cover and
// beat visualizer) over the shell for all phases.
//
//   playing_cpu [--seconds S] [--window W] [--phase-seconds P] [--port N]
//               [--display :N] [--start I] [--now-playing]
//
// Without $DISPLAY (or with --display naming a display that is not there) it
// starts `Xvfb <display> -screen 0 1280x800x24` for the run. A development
// backend is started on the port when none answers there.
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

using BenchFigures::median;
using BenchFigures::answers;
using BenchFigures::cpuSeconds;

namespace {
QTextStream out(stdout);

// Reads lines of `process` until one starts with `prefix`; returns it (empty
// on time-out or exit).
QString waitForLine(QProcess &process, const QString &prefix, int ms, bool echo = false)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (echo && !line.isEmpty())
                out << "  app: " << line << Qt::endl;
            if (line.startsWith(prefix))
                return line;
        }
        if (process.state() == QProcess::NotRunning)
            return {};
        process.waitForReadyRead(200);
    }
    return {};
}

void command(QProcess &app, const QByteArray &line)
{
    app.write(line + '\n');
    app.waitForBytesWritten(2000);
    if (waitForLine(app, QStringLiteral("ok ") + QString::fromLatin1(line), 10000).isEmpty())
        out << "  (no answer to \"" << line << "\")" << Qt::endl;
}

// CPU use of each process over `seconds`, as per cent of one core, measured in
// windows of `window` seconds: the median window and the whole span.
struct Usage {
    QList<double> windows;
    double whole = -1;
};

QList<Usage> measure(const QList<qint64> &pids, int seconds, int window)
{
    QList<Usage> usage(pids.size());
    QList<double> first, last;
    for (qint64 pid : pids)
        first << cpuSeconds(pid);
    last = first;
    QElapsedTimer wall;
    wall.start();
    double lastWall = 0;
    int left = seconds;
    while (left > 0) {
        const int step = qMin(window, left);
        QThread::msleep(ulong(step) * 1000);
        left -= step;
        const double now = wall.nsecsElapsed() / 1e9;
        for (qsizetype i = 0; i < pids.size(); ++i) {
            const double cpu = cpuSeconds(pids[i]);
            usage[i].windows << (cpu - last[i]) / (now - lastWall) * 100.0;
            last[i] = cpu;
        }
        lastWall = now;
    }
    for (qsizetype i = 0; i < pids.size(); ++i)
        usage[i].whole = (last[i] - first[i]) / lastWall * 100.0;
    return usage;
}

QString percent(double value) { return QString::number(value, 'f', 2) + QStringLiteral(" %"); }

void report(const QString &what, const Usage &usage)
{
    out << "  " << what.leftJustified(26) << " median window " << percent(median(usage.windows)).rightJustified(9)
        << "   whole span " << percent(usage.whole).rightJustified(9) << Qt::endl;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Length of the playing phase."), QStringLiteral("s"), QStringLiteral("60"));
    QCommandLineOption windowOption(QStringLiteral("window"), QStringLiteral("Length of one measuring window."), QStringLiteral("s"), QStringLiteral("10"));
    QCommandLineOption phaseOption(QStringLiteral("phase-seconds"), QStringLiteral("Length of the paused and minimised phases."), QStringLiteral("s"), QStringLiteral("20"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the development backend."), QStringLiteral("port"), QStringLiteral("8871"));
    QCommandLineOption displayOption(QStringLiteral("display"), QStringLiteral("X display to use (started with Xvfb when absent)."), QStringLiteral("display"), QStringLiteral(":171"));
    QCommandLineOption startOption(QStringLiteral("start"), QStringLiteral("Index of the catalogue track to play."), QStringLiteral("i"), QStringLiteral("2"));
    QCommandLineOption nowPlayingOption(QStringLiteral("now-playing"), QStringLiteral("Show the now-playing screen in every phase."));
    parser.addOptions({secondsOption, windowOption, phaseOption, portOption, displayOption, startOption, nowPlayingOption});
    parser.process(app);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const int window = qBound(1, parser.value(windowOption).toInt(), seconds);
    const int phase = qMax(1, parser.value(phaseOption).toInt());
    const auto port = quint16(parser.value(portOption).toUInt());

    QTemporaryDir work;
    if (!work.isValid())
        return 1;

    // The X display.
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty() || parser.isSet(displayOption))
        display = parser.value(displayOption);
    QProcess xvfb;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(display.indexOf(QLatin1Char(':')) + 1).section(QLatin1Char('.'), 0, 0);
    if (!QFileInfo::exists(socket)) {
        xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(100);
        if (!QFileInfo::exists(socket)) {
            out << "playing_cpu: could not start Xvfb on " << display << Qt::endl;
            return 1;
        }
    }

    // The development backend.
    QProcess backend;
    if (!answers(port)) {
        backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        backend.start(QStringLiteral(CLM_BENCH_BACKEND),
                      {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"), work.filePath(QStringLiteral("dev-data")), QStringLiteral("--quiet")});
        for (int i = 0; i < 600 && !answers(port); ++i)
            QThread::msleep(100);
        if (!answers(port)) {
            out << "playing_cpu: the development backend did not answer on port " << port << Qt::endl;
            return 1;
        }
    }

    // The app, in a fresh home that points it at the backend.
    const QString home = work.filePath(QStringLiteral("home"));
    const QString config = home + QStringLiteral("/.config/Calimora/Calimora Music");
    QDir().mkpath(config);
    {
        QFile prefs(config + QStringLiteral("/preferences.json"));
        if (!prefs.open(QIODevice::WriteOnly))
            return 1;
        prefs.write(QStringLiteral("{\"clm_api_base\": \"http://127.0.0.1:%1\", \"clm_theme\": \"dark\", \"clm_ui_lang\": \"en\"}\n").arg(port).toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess preview;
    preview.setProcessEnvironment(env);
    preview.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    preview.start(QStringLiteral(CLM_BENCH_PREVIEW), {QStringLiteral("--ao-null"), QStringLiteral("--hold"), QStringLiteral("--repeat-one"),
                                                      QStringLiteral("--start"), parser.value(startOption)});
    const QString playing = waitForLine(preview, QStringLiteral("playing "), 60000, true);
    if (playing.isEmpty() || waitForLine(preview, QStringLiteral("holding"), 10000).isEmpty()) {
        out << "playing_cpu: the app did not start playing" << Qt::endl;
        return 1;
    }
    const QString trackId = playing.section(QLatin1Char(' '), 1, 1);
    const bool nowPlaying = parser.isSet(nowPlayingOption);
    if (nowPlaying)
        command(preview, "now-playing");

    QProcess bare;
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString url = QStringLiteral("http://127.0.0.1:%1/media/audio/%2.mp3").arg(port).arg(trackId);
    bare.start(QStringLiteral(CLM_BENCH_BARE_MPV), {url});
    if (waitForLine(bare, QStringLiteral("playing"), 20000).isEmpty()) {
        out << "playing_cpu: bare libmpv did not start playing " << url << Qt::endl;
        return 1;
    }
    QThread::sleep(3); // both settle after their loads

    const qint64 appPid = preview.processId(), barePid = bare.processId();
    out << "CPU while playing track " << trackId << " (% of one core, user + system; app = "
        << (nowPlaying ? "the now-playing screen over the shell, " : "shell with the mini player, ")
        << "window shown 1280x800 on " << display << ")" << Qt::endl;
    out << "playing, " << seconds << " s in windows of " << window << " s:" << Qt::endl;
    QList<Usage> both = measure({appPid, barePid}, seconds, window);
    report(QStringLiteral("app"), both[0]);
    report(QStringLiteral("bare libmpv"), both[1]);
    Usage extra;
    for (qsizetype i = 0; i < both[0].windows.size(); ++i)
        extra.windows << both[0].windows[i] - both[1].windows[i];
    extra.whole = both[0].whole - both[1].whole;
    report(QStringLiteral("app over bare libmpv"), extra);

    command(preview, "pause");
    QThread::sleep(2);
    out << "paused, window shown, " << phase << " s:" << Qt::endl;
    report(QStringLiteral("app"), measure({appPid}, phase, qMin(window, phase))[0]);

    command(preview, "play");
    QThread::sleep(1);
    command(preview, "minimize");
    QThread::sleep(2);
    out << "playing, window minimised, " << phase << " s:" << Qt::endl;
    both = measure({appPid, barePid}, phase, phase);
    report(QStringLiteral("app"), both[0]);
    report(QStringLiteral("bare libmpv"), both[1]);
    out << "  " << QStringLiteral("app over bare libmpv").leftJustified(26) << "               "
        << percent(both[0].whole - both[1].whole).rightJustified(9) << Qt::endl;

    command(preview, "pause");
    QThread::sleep(2);
    out << "paused, window minimised, " << phase << " s:" << Qt::endl;
    report(QStringLiteral("app"), measure({appPid}, phase, qMin(window, phase))[0]);

    command(preview, "quit");
    preview.closeWriteChannel();
    if (!preview.waitForFinished(5000))
        preview.kill();
    bare.kill();
    bare.waitForFinished(3000);
    if (backend.state() != QProcess::NotRunning) {
        backend.terminate();
        if (!backend.waitForFinished(3000))
            backend.kill();
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
    return 0;
}
