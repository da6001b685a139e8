// calimora-player-preview: runs the app's start-up against a backend, puts
// the app root in a window together with the mini player (standing in for
// the shell, whose own mini player slot lands separately), plays tracks of
// the backend's catalogue and, with --shots, takes screenshots of the whole X
// screen with `import -window root` at three moments: the mini player, the
// now-playing screen and the queue editor, each cut to the 1280×800 window.
#include "app_main.h"
#include "calimora_music_app.h"
#include "core/api_client.h"
#include "core/clm_colors.h"
#include "core/mpv_audio_engine.h"
#include "core/platform_themes.h"
#include "core/ringtone.h"
#include "platform/app_scope.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/scheduler.h"
#include "state/player_state.h"
#include "state/theme_state.h"
#include "ui/kit/navigator.h"
#include "ui/screens/player_screen.h"
#include "ui/screens/queue_screen.h"
#include "ui/widgets/mini_player.h"
#include "ui/widgets/play_tracks.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QTextStream>
#include <QVBoxLayout>

namespace {
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The strip under the app root that holds the mini player: the sidebar's
// colour on its left, the content column's on its right, as the shell has.
class MiniRow : public QWidget {
public:
    MiniRow(Navigator *navigator, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(221, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(new MiniPlayer(navigator, this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ThemeState *theme = AppScope::current()->read<ThemeState>();
        const PlatformTheme look = PlatformThemes::macos(theme->palette());
        p.fillRect(QRect(0, 0, 221, height()), look.canvas);
        p.fillRect(QRect(220, 0, 1, height()), look.divider);
        p.fillRect(QRect(221, 0, width() - 221, height()), ClmColors::bg);
    }
};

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
    StartupSteps steps = StartupSteps::defaults(engine);
    Navigator *navigator = nullptr;
    steps.mountRoot = [&navigator](Engine *e, StartupObjects *o) {
        QMainWindow *w = e->window();
        navigator = new Navigator();
        auto *home = new QWidget();
        auto *column = new QVBoxLayout(home);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new CalimoraMusicApp(*o), 1);
        column->addWidget(new MiniRow(navigator, home));
        navigator->setHome(home);
        w->setCentralWidget(navigator);
    };
    co_await runStartup(engine, steps);
    window->move(0, 0);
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
