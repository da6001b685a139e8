// calimora-preview: runs the app's real start-up and app root against the
// backend in the preferences, with a silent engine in place of the cloud
// player's audio output (no sound device is needed), so screenshots can show
// the app with something loaded.
//
//   calimora-preview [--play] [--tab N]
//
// --play plays the backend's first catalogue tracks as a queue; --tab opens
// a tab as the host's menus do. "preview-ready" is printed on standard output
// once that is done.
#include "ui/shell/app_main.h"
#include "ui/shell/calimora_music_app.h"
#include "domain/api/api_client.h"
#include "bridge/macos_bridge.h"
#include "fake_audio_engine.h"
#include "domain/models/track.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/session_bus.h"
#include "state/player_state.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QTextStream>

namespace {
QCoro::Task<> run(Engine *engine, QMainWindow *window, bool play, int tab)
{
    try {
        co_await appMain(*engine);
        auto *root = qobject_cast<CalimoraMusicApp *>(window->centralWidget());
        if (!root)
            throw StateError(QStringLiteral("the app root was not mounted"));
        if (tab >= 0 && MacosDesktopBridge::instance().onNavigate)
            MacosDesktopBridge::instance().onNavigate(tab);
        if (play) {
            const JsonValue reply = co_await root->objects().api->get(QStringLiteral("/api/tracks"));
            QList<Track> tracks;
            const JsonList list = reply.isArray() ? reply.toArray() : reply.toMap().value(QStringLiteral("items")).toArray();
            for (const JsonValue &item : list)
                if (item.isMap() && tracks.size() < 10)
                    tracks.append(Track::fromJson(item.toMap()));
            if (tracks.isEmpty())
                throw StateError(QStringLiteral("the backend has no tracks"));
            co_await root->objects().player->playQueue(tracks, QStringLiteral("Preview"));
        }
        QTextStream(stdout) << "preview-ready" << Qt::endl;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "calimora-preview: " << errorText(e) << Qt::endl;
        QCoreApplication::exit(1);
    }
}
} // namespace

int main(int argc, char **argv)
{
    SessionBus::keepFromLaunching();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Calimora"));
    QCoreApplication::setApplicationName(QStringLiteral("Calimora Music"));

    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("play"), QStringLiteral("Play the backend's first tracks.")});
    options.addOption({QStringLiteral("tab"), QStringLiteral("Open tab <n> (0-5)."), QStringLiteral("n"), QStringLiteral("-1")});
    options.process(app);

    PlayerState::setEngineFactory([]() -> std::unique_ptr<AudioEngine> { return std::make_unique<FakeAudioEngine>(); });

    Engine engine;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Calimora Music"));
    window.resize(1280, 800);
    engine.setWindow(&window);
    run(&engine, &window, options.isSet(QStringLiteral("play")), options.value(QStringLiteral("tab")).toInt());
    return app.exec();
}
