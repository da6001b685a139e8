// calimora-player-preview: runs the app's start-up against a backend in a
// window, plays tracks of the backend's catalogue and, with --shots, takes screenshots of the whole X
// screen with `import -window root` at three moments: the mini player, the
// now-playing screen and the queue editor, each cut to the 1280×800 window.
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
#include <QTextStream>

namespace {
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QCoro::Task<> wait(qint64 ms) { co_await Scheduler::instance().delay(ms); }

void shoot(QMainWindow *window, const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return;
    const QString screen = QDir(dir).filePath(name + QStringLiteral("-screen.png"));
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), screen});
    const QRect g = window->geometry();
    QProcess::execute(QStringLiteral("convert"),
                      {screen, QStringLiteral("-crop"),
                       QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()),
                       QStringLiteral("+repage"), file});
    QFile::remove(screen);
    out() << "shot " << file << Qt::endl;
}

QCoro::Task<> run(Engine *engine, QMainWindow *window, QString shots, int start)
{
    co_await runStartup(engine, StartupSteps::defaults(engine));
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
    const int first = qBound(0, start, int(tracks.size()) - 1);
    co_await player->playQueue(tracks, QStringLiteral("Fresh tracks"), false, first);
    if (player->error())
        throw StateError(*player->error());
    for (int i = 0; i < 100 && player->position() < 1500; ++i)
        co_await wait(50);
    out() << "playing " << player->nowPlaying()->track.id << " \"" << player->nowPlaying()->track.title << "\" at "
          << player->position() << " ms of " << player->effectiveDuration() << " ms on "
          << player->engine()->backendName() << (player->engine()->playing() ? " (playing)" : " (not playing)")
          << Qt::endl;
    co_await wait(800);
    shoot(window, shots, QStringLiteral("mini-player"));

    PlayerScreen::open(navigator);
    co_await wait(1500);
    out() << "position " << player->position() << " ms" << Qt::endl;
    shoot(window, shots, QStringLiteral("now-playing"));

    fireAndForget(navigator->push(new QueueScreen()));
    co_await wait(900);
    shoot(window, shots, QStringLiteral("queue-editor"));
}
} // namespace

int main(int argc, char **argv)
{
    SessionBus::keepFromLaunching();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Calimora"));
    QCoreApplication::setApplicationName(QStringLiteral("Calimora Music"));

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shotsOption(QStringLiteral("shots"), QStringLiteral("Take screenshots into this folder, then quit."), QStringLiteral("dir"));
    QCommandLineOption aoNull(QStringLiteral("ao-null"), QStringLiteral("Play to libmpv's null audio output."));
    QCommandLineOption startOption(QStringLiteral("start"), QStringLiteral("Queue index to start at."), QStringLiteral("n"), QStringLiteral("2"));
    parser.addOptions({shotsOption, aoNull, startOption});
    parser.process(app);
    if (parser.isSet(aoNull))
        PlayerState::setEngineFactory([] { return std::make_unique<MpvAudioEngine>(QMap<QString, QString>{{QStringLiteral("ao"), QStringLiteral("null")}}); });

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
    [](Engine *engine, QMainWindow *window, QString shots, int start, int *status) -> QCoro::Task<> {
        try {
            co_await run(engine, window, shots, start);
        } catch (const std::exception &e) {
            QTextStream(stderr) << "calimora-player-preview: " << errorText(e) << '\n';
            *status = 1;
            QCoreApplication::exit(1);
            co_return;
        }
        if (!shots.isEmpty())
            QCoreApplication::exit(0);
    }(&engine, &window, shots, parser.value(startOption).toInt(), &status);
    const int code = app.exec();
    return status ? status : code;
}
