// clm-bench-soak: resident memory of the app over a long listening session.
// The app starts as usual (offscreen, pointed at the development backend, in
// a home folder of its own), plays the backend's catalogue on repeat through
// real libmpv with a null audio output, sped up (--speed, on top of the
// player's own rate), with the now-playing screen shown so that covers,
// palettes and the mini player do their per-track work. It reads VmRSS from
// /proc/self/status after the warm-up tracks and at the end of the run, and
// prints the growth. --minutes sets the length in minutes of track time (60 by
// default); --tracks sets a number of tracks instead.
#include "domain/api/api_client.h"
#include "domain/playback/mpv_audio_engine.h"
#include "platform/app_scope.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/scheduler.h"
#include "platform/session_bus.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/shell/app_main.h"
#include "ui/shell/app_shell.h"
#include "bench_figures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cmath>

using BenchFigures::answers;
using BenchFigures::rssMiB;

namespace {
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString mib(double value) { return QString::number(value, 'f', 1); }

// Live objects of the app: every widget, and every object under the window.
struct Objects {
    qsizetype widgets = 0;
    qsizetype objects = 0;
};

// The two figures overlap: allWidgets() takes in every widget of the process, while findChildren()
// walks the whole tree under the window, widgets included but not the window itself. Compare each
// with its own earlier value and don't add them up.
Objects countObjects(QWidget *window)
{
    return Objects{QApplication::allWidgets().size(), window->findChildren<QObject *>().size()};
}

// The libmpv engine, running `factor` times faster than the player asks.
class FastEngine : public MpvAudioEngine {
public:
    FastEngine(double factor, const QMap<QString, QString> &options) : MpvAudioEngine(options), m_factor(factor) {}
    // The factor is applied to the speed asked for at each call, so repeated calls don't compound:
    // a player rate of 1.5 with a factor of 12 runs at 18.
    QCoro::Task<> setSpeed(double speed) override { return MpvAudioEngine::setSpeed(speed * m_factor); }

private:
    double m_factor;
};

struct Plan {
    int tracks = 0;          // 0: by minutes
    double minutes = 60;
    int warmup = 3;
    bool verbose = false;
};

QCoro::Task<> wait(qint64 ms) { co_await Scheduler::instance().delay(ms); }

// Plays the session and prints the figures. The plan is taken by value because the coroutine
// outlives the call that starts it; engine and window are only pointed to, so they must live until
// it ends. Failures leave as exceptions for the caller to turn into an exit status.
QCoro::Task<int> run(Engine *engine, QMainWindow *window, Plan plan)
{
    // The shell and the scope's player and API client are looked up only after startup has been
    // awaited.
    co_await runStartup(engine, StartupSteps::defaults(engine));
    AppShell *shell = window->findChild<AppShell *>();
    if (!shell)
        throw StateError(QStringLiteral("the app root shows no shell"));
    PlayerState *player = AppScope::current()->read<PlayerState>();
    ApiClient *api = AppScope::current()->read<ApiClient>();

    const JsonValue reply = co_await api->get(QStringLiteral("/api/tracks"));
    const QList<Track> tracks = playableTracksFromMaps(reply.toArray());
    if (tracks.isEmpty())
        throw StateError(QStringLiteral("the backend lists no playable tracks"));

    // How many tracks make the session.
    int total = plan.tracks;
    // Walks the list round and round until the durations reach the minutes asked for: 60 minutes
    // of 200 s tracks gives 18. Counting each track as at least 1 s keeps the loop finite when the
    // backend reports durations of zero.
    if (total <= 0) {
        double seconds = 0;
        for (total = 0; seconds < plan.minutes * 60; ++total)
            seconds += std::max<double>(1, double(tracks[total % tracks.size()].durationSec));
    }
    // The baseline is read at the start of track warmup + 1, so the session must reach it:
    // --tracks 2 with a warm-up of 3 becomes 4.
    total = std::max(total, plan.warmup + 1);
    double trackSeconds = 0;
    for (int i = 0; i < total; ++i)
        trackSeconds += double(tracks[i % tracks.size()].durationSec);

    // Repeat has to be on: the session may be longer than the list, and the end of the last track
    // is only noticed by another one starting after it.
    while (player->repeatMode() != QLatin1String("all"))
        player->cycleRepeat();
    // In list order the tracks played match those whose durations were summed above.
    if (player->shuffleOn())
        player->setShuffle(false);
    PlayerScreen::open(shell->navigator());

    // Counts track starts: each new load generation whose track is playing.
    int started = 0;
    int lastGeneration = -1;
    double warm = -1;
    Objects warmObjects;
    QList<double> samples;
    QElapsedTimer clock;
    clock.start();
    // Runs on every change of the player or its engine, so it tests the whole state each time. A
    // generation is counted once, at the first call that finds it loaded, playing and ready; later
    // signals for the same generation return early.
    auto onChange = [&]() {
        if (!player->nowPlaying() || player->loadGeneration() == lastGeneration || !player->engine()->playing()
            || player->engine()->processingState() != AudioEngine::ProcessingState::ready)
            return;
        lastGeneration = player->loadGeneration();
        ++started;
        const double rss = rssMiB();
        samples.append(rss);
        // With a warm-up of 3 this is the start of track 4, when three tracks have been played.
        // Both baselines are taken at the same moment.
        if (started == plan.warmup + 1) {
            warm = rss;
            warmObjects = countObjects(window);
        }
        if (plan.verbose)
            out() << "track " << started << " (" << player->nowPlaying()->track.id << ") rss " << mib(rss) << " MiB" << Qt::endl;
    };
    // Connected before playQueue() so that the first track start is counted too. Either signal may
    // be the one that completes the condition, hence both.
    QObject::connect(player, &Observable::changed, player, onChange);
    QObject::connect(player->engine(), &AudioEngine::processingStateChanged, player, onChange);

    out() << "soak: " << total << " tracks (" << mib(trackSeconds / 60) << " min of track time), warm-up " << plan.warmup
          << " tracks, start rss " << mib(rssMiB()) << " MiB" << Qt::endl;
    co_await player->playQueue(tracks, QStringLiteral("Soak"), false, 0);
    if (player->error())
        throw StateError(*player->error());

    // The run ends when the track after the last one starts (the last one has
    // then played through and been replaced).
    qint64 stalledSince = clock.elapsed();
    int lastSeen = started;
    // With a total of 18 the loop ends once the 19th start is seen, at most about 200 ms late. The
    // stall limit is 60 s of wall time between starts, which at 12 times speed covers about 720 s
    // of a track played at the player's normal rate.
    while (started <= total) {
        co_await wait(200);
        if (started != lastSeen) {
            lastSeen = started;
            stalledSince = clock.elapsed();
        } else if (clock.elapsed() - stalledSince > 60000) {
            throw StateError(QStringLiteral("playback stalled after %1 tracks%2").arg(started)
                                 .arg(player->error() ? QStringLiteral(": ") + *player->error() : QString()));
        }
    }
    // Counted before stop(), so that playback is still set up as it was for the warm-up count.
    const Objects endObjects = countObjects(window);
    co_await player->stop();
    // Keeps the event loop turning for half a second, so work queued by the stop can run before
    // the final reading.
    co_await wait(500);
    const double end = rssMiB();
    // Covers only the readings at track starts, warm-up included; a rise and fall within one track
    // doesn't show.
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, s);
    out() << "  wall time      : " << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;
    out() << "  rss after warm-up (track " << plan.warmup + 1 << "): " << mib(warm) << " MiB" << Qt::endl;
    out() << "  rss at the end : " << mib(end) << " MiB (peak at a track start " << mib(peak) << " MiB)" << Qt::endl;
    out() << "  live objects   : " << warmObjects.widgets << " widgets, " << warmObjects.objects
          << " objects under the window after the warm-up; " << endObjects.widgets << " and " << endObjects.objects
          << " at the last track" << Qt::endl;
    const double growth = end - warm;
    out() << "  growth         : " << mib(growth) << " MiB over " << total - plan.warmup << " tracks (target: under 20 MiB) "
          << (growth < 20 ? "met" : "MISSED") << Qt::endl;
    // A missed target is only printed; the run still counts as successful.
    co_return 0;
}
} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless a display is asked for, with a home of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SessionBus::keepFromLaunching();
    // Declared before the application and the backend process, so the folder is removed after both
    // are gone.
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    // The environment is set before QApplication exists, so paths derived from it lead into the
    // temporary folder; a backend started below inherits it as well.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("TMPDIR", QFile::encodeName(work.filePath(QStringLiteral("tmp"))));
    QDir().mkpath(work.filePath(QStringLiteral("tmp")));

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Calimora"));
    QCoreApplication::setApplicationName(QStringLiteral("Calimora Music"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Memory of Calimora Music over a long listening session"));
    parser.addHelpOption();
    QCommandLineOption minutesOption(QStringLiteral("minutes"), QStringLiteral("Minutes of track time to play."), QStringLiteral("m"), QStringLiteral("60"));
    QCommandLineOption tracksOption(QStringLiteral("tracks"), QStringLiteral("Tracks to play (instead of --minutes)."), QStringLiteral("n"));
    QCommandLineOption speedOption(QStringLiteral("speed"), QStringLiteral("Playback speed-up."), QStringLiteral("x"), QStringLiteral("12"));
    QCommandLineOption warmupOption(QStringLiteral("warmup"), QStringLiteral("Tracks played before the first reading."), QStringLiteral("n"), QStringLiteral("3"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the development backend."), QStringLiteral("port"), QStringLiteral("8811"));
    QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Print the memory at every track start."));
    parser.addOptions({minutesOption, tracksOption, speedOption, warmupOption, portOption, verboseOption});
    parser.process(app);
    Plan plan;
    plan.minutes = std::max(0.1, parser.value(minutesOption).toDouble());
    // Zero means "by minutes" in the plan, so an explicit --tracks is raised to at least 1 and
    // never falls back to the minutes.
    plan.tracks = parser.isSet(tracksOption) ? std::max(1, parser.value(tracksOption).toInt()) : 0;
    plan.warmup = std::max(0, parser.value(warmupOption).toInt());
    plan.verbose = parser.isSet(verboseOption);
    // Text that isn't a number parses as 0 and so ends up as 1, normal speed.
    const double speed = std::clamp(parser.value(speedOption).toDouble(), 1.0, 50.0);
    const quint16 port = quint16(parser.value(portOption).toUInt());

    QProcess backend;
    // A backend that already answers on the port is used as it is; the process object then stays
    // idle and the shutdown at the end passes it by.
    if (!answers(port)) {
#ifdef CLM_BENCH_BACKEND
        backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        backend.start(QStringLiteral(CLM_BENCH_BACKEND), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"),
                                                          work.filePath(QStringLiteral("dev-data")), QStringLiteral("--quiet")});
        QElapsedTimer waited;
        waited.start();
        while (!answers(port) && waited.elapsed() < 120000 && backend.state() != QProcess::NotRunning)
            QThread::msleep(200);
#endif
        // Reached with or without a built-in backend path. Status 2 tells a missing backend from a
        // failed run, which gives 1.
        if (!answers(port)) {
            QTextStream(stderr) << "clm-bench-soak: no development backend answers on port " << port << '\n';
            return 2;
        }
    }
    qputenv("CLM_API_BASE", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    // Registered before startup, so the factory is in place when the player comes to need its
    // engine.
    PlayerState::setEngineFactory([speed] {
        return std::make_unique<FastEngine>(speed, QMap<QString, QString>{{QStringLiteral("ao"), QStringLiteral("null")}});
    });

    // The inner scope destroys the window, then the engine, before the backend is stopped.
    int status = 0;
    {
        Engine engine;
        QMainWindow window;
        window.resize(1280, 800);
        engine.setWindow(&window);
        // The lambda captures nothing on purpose: its closure is a temporary that is gone after
        // this statement, while parameters are copied into the coroutine's frame and survive its
        // suspensions.
        [](Engine *engine, QMainWindow *window, Plan plan, int *status) -> QCoro::Task<> {
            try {
                *status = co_await run(engine, window, plan);
            } catch (const std::exception &e) {
                QTextStream(stderr) << "clm-bench-soak: " << errorText(e) << '\n';
                *status = 1;
            }
            // Only ends exec(); the result travels through status, which main returns.
            QCoreApplication::exit(0);
        }(&engine, &window, plan, &status);
        app.exec();
    }
    if (backend.state() == QProcess::Running) {
        backend.terminate();
        backend.waitForFinished(3000);
    }
    return status;
}
