// calimora-preview: runs the app's real start-up and app root against the
// backend in the preferences, with a silent engine in place of the cloud
// player's audio output (no sound device is needed), and puts the app into
// one scene for a look or a screenshot.
//
//   calimora-preview [--size WxH] [--scene NAME] [--shot FILE] [--play] [--tab N]
//
// --scene: shell (default), gate, signup1, signup2, country, reset,
// nowplaying-error, queue, search, album, artist, artist-history, netease,
// home, discover, desktop-playback, status-popover or mini-panel
// (see preview_scenes.h and host_scenes.h); the account scenes need
// a signed-out home. In the shell scene --tab opens a tab as the host's
// menus do and --play plays the backend's first catalogue tracks as a queue;
// in the album scene --play presses "Play all", in the home scene the hero's
// listen button.
// "preview-ready" is printed on standard output once the scene has settled.
// --shot then saves the window as a PNG image and quits (status 0; 1 with a
// message on standard error when anything failed).
#include "fake_audio_engine.h"
#include "host_scenes.h"
#include "preview_scenes.h"

#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/session_bus.h"
#include "state/player_state.h"
#include "ui/shell/app_main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextStream>

#include <optional>

namespace {
struct Options {
    QSize size{1280, 800};
    QString scene;
    QString shot;
    int tab = -1;
    bool play = false;
};

void fail(const QString &message)
{
    QTextStream(stderr) << "calimora-preview: " << message << Qt::endl;
    QCoreApplication::exit(1);
}

void saveShot(QMainWindow *window, const QString &file, QSize asked, const QString &scene)
{
    // The host's own windows are shot alone, at their own size.
    if (QWidget *panel = HostScenes::shotWidget(scene)) {
        const QPixmap pixmap = panel->grab();
        if (pixmap.isNull() || !pixmap.save(file, "PNG"))
            throw StateError(QStringLiteral("could not save the shot of ") + scene);
        return;
    }
    const QPixmap pixmap = window->grab();
    if (pixmap.isNull())
        throw StateError(QStringLiteral("the window could not be grabbed"));
    if (!pixmap.save(file, "PNG"))
        throw StateError(QStringLiteral("could not write ") + file);
    if (window->size() != asked)
        QTextStream(stderr) << "calimora-preview: note: the window is " << window->width() << 'x' << window->height()
                            << ", not the size asked for" << Qt::endl;
}

QCoro::Task<> run(Engine *engine, QMainWindow *window, Options options)
{
    try {
        co_await appMain(*engine);
        // Start-up gives the window the app's own size; the preview's wins,
        // below the app's minimum too (said on standard error).
        const QSize minimum = window->minimumSize();
        if (minimum.width() > options.size.width() || minimum.height() > options.size.height()) {
            QTextStream(stderr) << "calimora-preview: note: the app's minimum window size is " << minimum.width() << 'x'
                                << minimum.height() << "; lowered for this preview" << Qt::endl;
            window->setMinimumSize(minimum.boundedTo(options.size));
        }
        window->resize(options.size);
        co_await PreviewScenes::enter(window, options.scene, options.tab, options.play);
        QTextStream(stdout) << "preview-ready" << Qt::endl;
        if (!options.shot.isEmpty()) {
            saveShot(window, options.shot, options.size, options.scene);
            QCoreApplication::exit(0);
        }
    } catch (const std::exception &e) {
        fail(errorText(e));
    }
}

std::optional<QSize> parseSize(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}
} // namespace

int main(int argc, char **argv)
{
    SessionBus::keepFromLaunching();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Calimora"));
    QCoreApplication::setApplicationName(QStringLiteral("Calimora Music"));
    // As the program: the update check compares the backend's offer with it.
    QCoreApplication::setApplicationVersion(QStringLiteral(CLM_PREVIEW_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption play(QStringLiteral("play"), QStringLiteral("Shell scene: play the backend's first tracks."));
    const QCommandLineOption tab(QStringLiteral("tab"), QStringLiteral("Shell scene: open tab <n> (0-5)."), QStringLiteral("n"),
                                 QStringLiteral("-1"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("The window's size (default 1280x800)."),
                                  QStringLiteral("WxH"), QStringLiteral("1280x800"));
    const QCommandLineOption scene(QStringLiteral("scene"),
                                   QStringLiteral("One of: ") + PreviewScenes::names().join(QStringLiteral(", ")) + QLatin1Char('.'),
                                   QStringLiteral("name"), PreviewScenes::names().first());
    const QCommandLineOption shot(QStringLiteral("shot"), QStringLiteral("Save the settled window as a PNG file, then quit."),
                                  QStringLiteral("file"));
    parser.addOptions({play, tab, size, scene, shot});
    parser.process(app);

    Options options;
    options.play = parser.isSet(play);
    options.tab = parser.value(tab).toInt();
    options.scene = parser.value(scene);
    options.shot = parser.value(shot);
    if (const std::optional<QSize> parsed = parseSize(parser.value(size))) {
        options.size = *parsed;
    } else {
        QTextStream(stderr) << "calimora-preview: --size takes WxH, such as 1280x800" << Qt::endl;
        return 1;
    }
    if (!PreviewScenes::names().contains(options.scene)) {
        QTextStream(stderr) << "calimora-preview: unknown scene \"" << options.scene << "\"; one of "
                            << PreviewScenes::names().join(QStringLiteral(", ")) << Qt::endl;
        return 1;
    }

    const bool failLoads = PreviewScenes::failsLoads(options.scene);
    PlayerState::setEngineFactory([failLoads]() -> std::unique_ptr<AudioEngine> {
        auto engine = std::make_unique<FakeAudioEngine>();
        if (failLoads) {
            // What the real engine says when a stream cannot be opened.
            engine->failureMessage = QStringLiteral("Audio load failed: loading failed");
            engine->sourceRule = [](const AudioSource &) { return FakeAudioEngine::Outcome::fail; };
        }
        return engine;
    });

    Engine engine;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Calimora Music"));
    window.resize(options.size);
    engine.setWindow(&window);
    run(&engine, &window, options);
    return app.exec();
}
