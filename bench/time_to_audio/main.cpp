// time_to_audio: how long the cloud player takes from the start of a load
// (_loadAndPlay) until its engine reports playing (playing flag on and the
// engine ready, i.e. mpv has restarted playback), for a cached full copy and
// for a loopback stream, beside bare libmpv loading the same file and URL
// (loadfile until mpv's playback-restart). Null audio output. Median of 20
// runs each, interleaved.
#include "domain/api/api_client.h"
#include "domain/playback/mpv_audio_engine.h"
#include "fake_backend.h"
#include "media_fixtures.h"
#include "platform/mpv_handle.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "test_environment.h"
#include "bench_figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using BenchFigures::median;

namespace {
// Counted runs for each of the four cases. With all 20 kept, the median is the mean of the sorted
// values at indexes 9 and 10.
constexpr int kRuns = 20;

// A cache that holds the track as a full copy, or nothing.
class BenchOffline : public OfflineState {
public:
    using OfflineState::OfflineState;
    // Set by playerRun before each load. Both overrides read it, so the path and the cache kind
    // agree: a path means a full copy, nullopt means nothing is cached and the player has to
    // stream.
    std::optional<QString> path;
    QCoro::Task<std::optional<QString>> playablePath(Track) override { co_return path; }
    std::optional<CacheKind> kindFor(qint64) const override
    {
        if (path)
            return CacheKind::full;
        return std::nullopt;
    }
};

// Turns the event loop for the whole time instead of sleeping, so that pending coroutines and
// queued signals can finish meanwhile.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The flag is a reference because a slot running inside processEvents sets it. Returns its last
// value, so false means the time ran out; a flag already set returns at once.
bool waitFor(const bool &flag, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!flag && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return flag;
}

// Lets plain functions begin the asynchronous stop. A QCoro task starts running when called and
// goes on after its handle is dropped, so callers spin afterwards to let it finish.
QCoro::Task<> stopPlayer(PlayerState *player) { co_await player->stop(); }

// One measured load of the player; milliseconds, or -1 on failure.
double playerRun(PlayerState &player, BenchOffline &offline, const Track &track, std::optional<QString> cached)
{
    stopPlayer(&player);
    // The old playback must have settled before the new load, or check could take its playing and
    // ready state for the new one.
    spin(60);
    offline.path = std::move(cached);
    AudioEngine *engine = player.engine();
    QElapsedTimer clock;
    bool reached = false;
    double at = -1;
    auto check = [&]() {
        // The two conditions may come true in either order, so both signals run this check. If
        // playing turns on at 3 ms and ready follows at 12 ms, 12 is recorded; later signals leave
        // it alone.
        if (!reached && engine->playing() && engine->processingState() == AudioEngine::ProcessingState::ready) {
            reached = true;
            at = clock.nsecsElapsed() / 1e6;
        }
    };
    const auto c1 = QObject::connect(engine, &AudioEngine::processingStateChanged, engine, check);
    const auto c2 = QObject::connect(engine, &AudioEngine::playingChanged, engine, check);
    clock.start();
    // Not awaited, since the measure ends at the engine's state and not at the end of this task.
    auto task = player._loadAndPlay(track);
    // Catches an engine that got there during the call itself, after which no further signal need
    // come.
    check();
    waitFor(reached);
    // The slots hold references to this function's locals, so they must be gone before it returns,
    // also after a timeout.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return reached ? at : -1;
}

// One measured load of bare libmpv.
double bareRun(MpvHandle &mpv, const QString &target)
{
    mpv.command({QStringLiteral("stop")});
    spin(60);
    QElapsedTimer clock;
    bool reached = false;
    double at = -1;
    const auto c = QObject::connect(&mpv, &MpvHandle::playbackRestart, &mpv, [&]() {
        // mpv also reports a playback restart after a seek, so only the first one counts.
        if (!reached) {
            reached = true;
            at = clock.nsecsElapsed() / 1e6;
        }
    });
    clock.start();
    // Unpausing is inside the timed span, as starting to play is part of what the player is timed
    // for.
    mpv.setProperty(QStringLiteral("pause"), false);
    mpv.command({QStringLiteral("loadfile"), target, QStringLiteral("replace")});
    waitFor(reached);
    QObject::disconnect(c);
    return reached ? at : -1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    TestEnvironment env;
    QTemporaryDir dir;
    const QString file = MediaFixtures::tone(dir.path(), "track.mp3", 30.0);
    if (file.isEmpty()) {
        out << "time_to_audio: ffmpeg could not make the test track\n";
        return 1;
    }
    FakeBackend server;
    if (!server.start()) {
        out << "time_to_audio: cannot listen on loopback\n";
        return 1;
    }
    // The same path as track.audioUrl below, so the player and bare libmpv stream the same file.
    server.on(QStringLiteral("GET"), QStringLiteral("/media/audio/1.mp3"), FakeResponse::file(file, "audio/mpeg"));
    const QString url = server.baseUrl() + QStringLiteral("/media/audio/1.mp3");

    ApiClient api(server.baseUrl());
    BenchOffline offline(&api);
    const QMap<QString, QString> quiet{{QStringLiteral("ao"), QStringLiteral("null")}};
    // Declared after api and offline, whose pointers it receives, so it is destroyed before them.
    PlayerState player(&api, &offline, std::make_unique<MpvAudioEngine>(quiet));
    MpvHandle bare({{QStringLiteral("ao"), QStringLiteral("null")}, {QStringLiteral("vid"), QStringLiteral("no")},
                    {QStringLiteral("audio-display"), QStringLiteral("no")}, {QStringLiteral("vo"), QStringLiteral("null")}});

    Track track;
    track.id = 1;
    track.title = QStringLiteral("Bench Tone");
    track.audioUrl = QStringLiteral("/media/audio/1.mp3");
    track.durationSec = 30;

    // One warm-up of each, not counted.
    playerRun(player, offline, track, file);
    playerRun(player, offline, track, std::nullopt);
    bareRun(bare, file);
    bareRun(bare, url);

    QList<double> playerFile, playerUrl, bareFile, bareUrl;
    int failures = 0;
    auto keep = [&](QList<double> &into, double v) {
        // A failed run is left out of the median but counted: with 2 failures among 20, the median
        // covers 18 values.
        if (v < 0)
            ++failures;
        else
            into.append(v);
    };
    // Alternating the cases spreads any drift in the machine's speed over all four.
    for (int i = 0; i < kRuns; ++i) {
        keep(playerFile, playerRun(player, offline, track, file));
        keep(bareFile, bareRun(bare, file));
        keep(playerUrl, playerRun(player, offline, track, std::nullopt));
        keep(bareUrl, bareRun(bare, url));
    }
    stopPlayer(&player);
    bare.command({QStringLiteral("stop")});
    spin(60);

    // A case without a successful run has the median -1. The ratios below then print 0 if the bare
    // figure is missing; otherwise 30 ms against 20 ms gives 1.50.
    const double pf = median(playerFile), bf = median(bareFile), pu = median(playerUrl), bu = median(bareUrl);
    out << "time_to_audio: median of " << kRuns << " runs, null audio output, milliseconds\n";
    out << QStringLiteral("  cached full copy : player %1  bare libmpv %2  ratio %3\n")
               .arg(QString::number(pf, 'f', 2), QString::number(bf, 'f', 2), QString::number(bf > 0 ? pf / bf : 0, 'f', 2));
    out << QStringLiteral("  loopback stream  : player %1  bare libmpv %2  ratio %3\n")
               .arg(QString::number(pu, 'f', 2), QString::number(bu, 'f', 2), QString::number(bu > 0 ? pu / bu : 0, 'f', 2));
    if (failures)
        out << "  runs that never reached playback: " << failures << '\n';
    out.flush();
    // One failed run is enough for a non-zero exit code, even though the medians are still
    // printed.
    return failures ? 1 : 0;
}
