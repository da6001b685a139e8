// calimora-player-preview: runs the app's start-up against a backend in a
// window, plays tracks of the backend's catalogue and, with --shots, takes screenshots of the whole X
// screen with `import -window root` at three moments: the mini player, the
// now-playing screen and the queue editor, each cut to the 1280×800 window.
// With --hold it stays on the shell with its mini player instead and takes
// lines on its standard input ("pause", "play", "now-playing", "minimize",
// "show", "quit"), answering each with "ok <line>" (used by bench/playing_cpu).
#include "ui/shell/app_main.h"
#include "domain/api/api_client.h"
#include "domain/playback/mpv_audio_engine.h"
#include "domain/desktop/ringtone.h"
#include "platform/app_scope.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/scheduler.h"
#include "platform/session_bus.h"
#include "state/player_state.h"
#include "ui/shell/app_shell.h"
#include "ui/kit/navigator.h"
#include "ui/player/player_screen.h"
#include "ui/player/queue_screen.h"
#include "ui/player/play_tracks.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

namespace {
// Drives the app through a fixed sequence of steps in one coroutine, started from main and carried
// on by the event loop. run completes the start-up, finds the shell, loads the tracks, starts the
// queue and then either hands control to the commands on standard input or opens the player
// screens and captures each in turn. Failures travel as exceptions to the wrapper in main, which
// prints them and sets the exit status. Progress lines go through one shared stream and are
// flushed one by one, so a program reading the output sees them at once.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Suspends only the awaiting coroutine; the event loop goes on, so playback and drawing continue
// meanwhile.
QCoro::Task<> wait(qint64 ms) { co_await Scheduler::instance().delay(ms); }

// Captures the whole screen and cuts out the window's rectangle, so the window must be visible and
// uncovered. Without a folder it does nothing, which lets run call it unconditionally.
void shoot(QMainWindow *window, const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return;
    const QString screen = QDir(dir).filePath(name + QStringLiteral("-screen.png"));
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    // execute waits for the process to end, so the full picture is written before convert reads
    // it.
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), screen});
    const QRect g = window->geometry();
    // For a 1280×800 window at the origin the crop is 1280x800+0+0. The +repage option drops the
    // canvas offset that a crop otherwise leaves in the picture.
    QProcess::execute(QStringLiteral("convert"),
                      {screen, QStringLiteral("-crop"),
                       QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()),
                       QStringLiteral("+repage"), file});
    QFile::remove(screen);
    out() << "shot " << file << Qt::endl;
}

// Reads commands from the standard input while the shell plays.
void followCommands(QMainWindow *window, PlayerState *player)
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, player, notifier]() {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error ends the program. The notifier is switched off first
        // because a descriptor at its end stays readable and would keep firing.
        if (n <= 0) {
            notifier->setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        // One read may bring several commands at once, so the buffer is split into lines and blank
        // ones are skipped.
        for (const QByteArray &raw : QByteArray(buffer, int(n)).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // toggle flips the state, so it is called only when the wanted state differs; a second
            // "pause" changes nothing. The toggle is not awaited, so the "ok" may be printed
            // before it has finished.
            if (line == "pause" && player->wantPlaying())
                fireAndForget(player->toggle());
            else if (line == "play" && !player->wantPlaying())
                fireAndForget(player->toggle());
            else if (line == "now-playing") {
                if (AppShell *shell = window->findChild<AppShell *>())
                    PlayerScreen::open(shell->navigator());
            } else if (line == "minimize")
                window->showMinimized();
            else if (line == "show")
                window->showNormal();
            else if (line == "quit")
                QCoreApplication::exit(0);
            out() << "ok " << line << Qt::endl;
        }
    });
}

QCoro::Task<> run(Engine *engine, QMainWindow *window, QString shots, int start, bool hold, bool repeatOne)
{
    // The shell and the objects read from the scope below are looked up only after the start-up
    // has finished.
    co_await runStartup(engine, StartupSteps::defaults(engine));
    // Puts the window at the screen's origin, where the 1280×800 crop of the screenshots starts.
    window->move(0, 0);
    AppShell *shell = window->findChild<AppShell *>();
    if (!shell)
        throw StateError(QStringLiteral("the app root shows no shell"));
    Navigator *navigator = shell->navigator();
    PlayerState *player = AppScope::current()->read<PlayerState>();
    ApiClient *api = AppScope::current()->read<ApiClient>();

    const JsonValue reply = co_await api->get(QStringLiteral("/api/tracks"));
    const QList<Track> tracks = playableTracksFromMaps(reply.toArray());
    if (tracks.isEmpty())
        throw StateError(QStringLiteral("the backend lists no playable tracks"));
    // Keeps the index inside the queue: with two tracks the default 2 becomes 1, and a negative
    // value becomes 0. The check for an empty list above must come first, or the upper bound would
    // be -1.
    const int first = qBound(0, start, int(tracks.size()) - 1);
    if (repeatOne)
        for (int i = 0; i < 3 && player->repeatMode() != QLatin1String("one"); ++i)
            player->cycleRepeat();
    co_await player->playQueue(tracks, QStringLiteral("Fresh tracks"), false, first);
    // A playback failure can be left in the player's error instead of being thrown, so it is
    // turned into an exception here.
    if (player->error())
        throw StateError(*player->error());
    // Waits until 1.5 s have been played, but for no more than about 5 s (100 × 50 ms). If the
    // time runs out the run continues, and the line below shows the position reached and whether
    // the engine plays.
    for (int i = 0; i < 100 && player->position() < 1500; ++i)
        co_await wait(50);
    out() << "playing " << player->nowPlaying()->track.id << " \"" << player->nowPlaying()->track.title << "\" at "
          << player->position() << " ms of " << player->effectiveDuration() << " ms on "
          << player->engine()->backendName() << (player->engine()->playing() ? " (playing)" : " (not playing)")
          << Qt::endl;
    if (hold) {
        out() << "holding" << Qt::endl;
        // The notifier belongs to the window, so commands are still handled after this coroutine
        // has returned.
        followCommands(window, player);
        co_return;
    }
    co_await wait(800);
    shoot(window, shots, QStringLiteral("mini-player"));

    PlayerScreen::open(navigator);
    co_await wait(1500);
    out() << "position " << player->position() << " ms" << Qt::endl;
    shoot(window, shots, QStringLiteral("now-playing"));

    // The push is not awaited; the fixed wait below gives the queue screen its time to appear
    // before the shot.
    fireAndForget(navigator->push(new QueueScreen()));
    co_await wait(900);
    shoot(window, shots, QStringLiteral("queue-editor"));
}
} // namespace

int main(int argc, char **argv)
{
    SessionBus::keepFromLaunching();
    QApplication app(argc, argv);
    // Qt builds the paths of settings and application data from these two names, so changing them
    // makes the program use other folders.
    QCoreApplication::setOrganizationName(QStringLiteral("Calimora"));
    QCoreApplication::setApplicationName(QStringLiteral("Calimora Music"));

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shotsOption(QStringLiteral("shots"), QStringLiteral("Take screenshots into this folder, then quit."), QStringLiteral("dir"));
    QCommandLineOption aoNull(QStringLiteral("ao-null"), QStringLiteral("Play to libmpv's null audio output."));
    // Text that is no number is read as 0 by toInt, and run limits the value to the queue.
    QCommandLineOption startOption(QStringLiteral("start"), QStringLiteral("Queue index to start at."), QStringLiteral("n"), QStringLiteral("2"));
    QCommandLineOption holdOption(QStringLiteral("hold"), QStringLiteral("Stay on the shell while playing and take commands on the standard input."));
    QCommandLineOption repeatOption(QStringLiteral("repeat-one"), QStringLiteral("Repeat the track that plays."));
    parser.addOptions({shotsOption, aoNull, startOption, holdOption, repeatOption});
    parser.process(app);
    // Installed before the start-up runs, so the player can be given an engine without a sound
    // device.
    if (parser.isSet(aoNull))
        PlayerState::setEngineFactory([] { return std::make_unique<MpvAudioEngine>(QMap<QString, QString>{{QStringLiteral("ao"), QStringLiteral("null")}}); });

    // Declared before the window and therefore destroyed after it, so the window never outlives
    // the engine it was given to.
    Engine engine;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Calimora Music"));
    window.resize(1280, 800);
    engine.setWindow(&window);
    RingtoneBridge::attach(&engine);

    const QString shots = parser.value(shotsOption);
    if (!shots.isEmpty())
        QDir().mkpath(shots);
    int status = 0;
    const bool hold = parser.isSet(holdOption);
    const bool repeatOne = parser.isSet(repeatOption);
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, whereas captures would live in the temporary lambda, which is
    // gone after this statement while the coroutine is still suspended. The pointers refer to
    // locals of main, which last until app.exec has returned.
    [](Engine *engine, QMainWindow *window, QString shots, int start, bool hold, bool repeatOne, int *status) -> QCoro::Task<> {
        try {
            co_await run(engine, window, shots, start, hold, repeatOne);
        } catch (const std::exception &e) {
            QTextStream(stderr) << "calimora-player-preview: " << errorText(e) << '\n';
            *status = 1;
            QCoreApplication::exit(1);
            co_return;
        }
        // With a folder the program quits once run has returned; without one the event loop goes
        // on and the window stays open.
        if (!shots.isEmpty())
            QCoreApplication::exit(0);
    }(&engine, &window, shots, parser.value(startOption).toInt(), hold, repeatOne, &status);
    const int code = app.exec();
    // A recorded failure takes precedence over the code with which the event loop ended.
    return status ? status : code;
}
