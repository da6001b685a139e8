/*
 * Checks which player, local or cloud, receives a toggle, next or previous command, and how host
 * menu commands and the window's close button behave. An observer installed before each test
 * appends each routed command with its target to one list, so a test drives an input and then
 * compares the list in order. The local player runs on a scripted engine and is put into the
 * wanted state with load() and unload(). The observer writes into the test object, so it is
 * removed before the players and the environment are torn down.
 */
#include "domain/desktop/desktop_chrome.h"
#include "bridge/macos_bridge.h"
#include "bridge/transport_routing.h"
#include "platform/app_scope.h"
#include "platform/engine.h"
#include "platform/method_channel.h"
#include "fake_offline_state.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "state/theme_state.h"
#include "state/wave_state.h"
#include "scripted_media_engine.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/shell/app_shell.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A local player on a scripted engine, holding an item (playing or paused)
// or nothing.
class LoadedLocalPlayer : public LocalPlayerState {
public:
    LoadedLocalPlayer()
    {
        // Set in the constructor so the scripted engine is in place before a test can call load().
        setEngineFactory([] { return std::make_unique<ScriptedEngine>(); });
    }
    // Opening a file starts it playing, so a paused item is made by opening first and pausing
    // afterwards. The two closing checks confirm both the item and the play state, so a wrong
    // set-up shows up here and not as a routing error.
    void load(bool playing)
    {
        TaskRunner open(playFiles({LocalMediaItem::fromPath("/music/a.flac")}));
        QVERIFY(open.wait(2000));
        if (!playing) {
            TaskRunner paused(pause());
            QVERIFY(paused.wait(2000));
        }
        QVERIFY(current().has_value());
        QCOMPARE(this->playing(), playing);
    }
    // Uses the same release call as the cloud player's hook below. It also works with nothing
    // loaded: the "no local item" row calls it without an earlier load().
    void unload()
    {
        TaskRunner release(releaseForCloud());
        QVERIFY(release.wait(2000));
        QVERIFY(!current().has_value());
    }
};

using Routed = QList<QPair<TransportTarget, TransportCommand>>;
} // namespace

// Lets the enum be a QTest data column and be read back with QFETCH. It has to stand at global
// scope, outside the anonymous namespace, and before the first addColumn that uses it.
Q_DECLARE_METATYPE(TransportTarget)

class TransportRoutingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PlayerState> player;
    std::unique_ptr<LoadedLocalPlayer> local;
    // Filled by the observer in the order the commands are routed; init() empties it, so each data
    // row starts from nothing.
    Routed routed;

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no player
    // state carries over from one row to the next.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        player = std::make_unique<PlayerState>(nullptr, nullptr);
        local = std::make_unique<LoadedLocalPlayer>();
        routed.clear();
        setTransportObserver([this](TransportTarget t, TransportCommand c) { routed.append({t, c}); });
    }

    void cleanup()
    {
        // The observer captures `this` and is installed through a free function, so it would stay
        // behind after the test. It goes first; the rest is released in the reverse order of
        // init().
        setTransportObserver({});
        local.reset();
        player.reset();
        env.reset();
    }

    void localItemDecidesNotPlayback_data()
    {
        QTest::addColumn<int>("localState"); // 0 none, 1 paused item, 2 playing item
        QTest::addColumn<TransportTarget>("target");
        QTest::newRow("no local item") << 0 << TransportTarget::cloud;
        // The row that separates the two possible rules: the item is there but silent, and the
        // target is still local. Routing by playback would give cloud here.
        QTest::newRow("paused local item") << 1 << TransportTarget::local;
        QTest::newRow("playing local item") << 2 << TransportTarget::local;
    }

    // Every outside road reaches the same rule: the desktop hotkeys, the
    // host's channel commands and the Space key.
    void localItemDecidesNotPlayback()
    {
        QFETCH(int, localState);
        QFETCH(TransportTarget, target);
        if (localState > 0)
            local->load(localState == 2);

        Engine engine;
        QMainWindow window;
        engine.setWindow(&window);

        // Hotkey actions, bound once at start-up with no local item; the rule
        // is read when they run.
        local->unload();
        DesktopChrome chrome;
        // Raw pointers are enough for the callbacks: the fixture keeps both players until
        // cleanup(), and `chrome` is gone by then.
        PlayerState *p = player.get();
        LocalPlayerState *l = local.get();
        TaskRunner init(chrome.init(
            &engine, [p, l]() { return routeTransport(TransportCommand::next, p, l); },
            [p, l]() { return routeTransport(TransportCommand::previous, p, l); },
            [p, l]() { return routeTransport(TransportCommand::toggle, p, l); }));
        QVERIFY(init.wait());
        QVERIFY(!init.outcome().error);
        // The item arrives only after the callbacks were bound. A target fixed during init would
        // be cloud in all three rows and fail the two rows that expect local.
        if (localState > 0)
            local->load(localState == 2);
        for (const char *name : {"toggle", "next", "previous"}) {
            TaskRunner run(chrome.runAction(name));
            QVERIFY(run.wait());
        }

        // The host's commands over the channel.
        MacosDesktopBridge bridge;
        LocalLibraryState library;
        TaskRunner bind(bridge.bind(&engine, nullptr, &library, local.get(), player.get()));
        QVERIFY(bind.wait());
        // The other end of the same messenger: a call made here reaches the handler the bridge set
        // up in bind(), which is why the bridge is bound first.
        MethodChannel host("calimora/macos", engine.messenger(), Messenger::Side::Host);
        // The channel's name for toggle is "playPause", so this loop adds toggle, next, previous
        // to the list, like the hotkey loop before it.
        for (const char *method : {"playPause", "next", "previous"}) {
            TaskRunner call(host.invokeMethod(method));
            QVERIFY(call.wait());
            QVERIFY(!call.outcome().error);
        }

        // The shell's Space key.
        AppScope scope;
        AppScope::setCurrent(&scope);
        // The shell gets the fixture's own players, so its key press is routed by the same local
        // item as the two roads above.
        scope.provide<PlayerState>(player.get());
        scope.provide<LocalPlayerState>(local.get());
        scope.provideLazy<LocaleState>([] { return new LocaleState(); });
        scope.provideLazy<ThemeState>([] { return new ThemeState(nullptr); });
        scope.provideLazy<EcoState>([this] { return new EcoState(player.get()); });
        scope.provideLazy<WaveState>([] { return new WaveState(nullptr, nullptr, nullptr, nullptr); });
        scope.provideLazy<OfflineState>([] { return new FakeOfflineState(nullptr); });
        scope.provideLazy<FavoriteState>([] { return new FavoriteState(nullptr); });
        scope.provideLazy<CoverPaletteState>([this] { return new CoverPaletteState(nullptr, player.get()); });
        scope.provideLazy<PlayHistoryState>([] { return new PlayHistoryState(); });
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *field = new QLineEdit(&page);
        auto *shell = new AppShell(&page);
        layout->addWidget(field);
        layout->addWidget(shell);
        page.show();
        shell->setFocus();
        QTest::keyClick(shell, Qt::Key_Space);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Space); // typing a space plays nothing
        // `scope` is a local object, so it stops being the current one before it is destroyed.
        AppScope::setCurrent(nullptr);

        // Seven entries in call order: three from the hotkey actions, three from the channel, one
        // from the shell's Space key. An eighth would mean that the Space typed into the field was
        // routed too.
        const Routed expected{{target, TransportCommand::toggle},   {target, TransportCommand::next},
                              {target, TransportCommand::previous}, {target, TransportCommand::toggle},
                              {target, TransportCommand::next},     {target, TransportCommand::previous},
                              {target, TransportCommand::toggle}};
        QCOMPARE(routed, expected);
        // Shows that the second key press did arrive, as text, so the missing eighth entry is not
        // just a lost key.
        QCOMPARE(field->text(), " ");
    }

    void cloudPlaybackHandsCommandsBackToTheCloudPlayer()
    {
        local->load(false);
        QCOMPARE(transportTarget(local.get()), TransportTarget::local);
        // The cloud player's hook releases the local player before it plays.
        player->beforeCloudPlay = [l = local.get()]() { return l->releaseForCloud(); };
        // The test runs the hook itself and waits for it, because the target changes only once the
        // release has finished.
        TaskRunner release(player->beforeCloudPlay());
        QVERIFY(release.wait());
        QCOMPARE(transportTarget(local.get()), TransportTarget::cloud);
        TaskRunner toggle(routeTransport(TransportCommand::toggle, player.get(), local.get()));
        QVERIFY(toggle.wait());
        // One entry only: loading, pausing and releasing the item act on the local player directly
        // and do not pass through the router.
        QCOMPARE(routed, (Routed{{TransportTarget::cloud, TransportCommand::toggle}}));
    }

    void hostMenuCommandsAndUnknownMethods()
    {
        Engine engine;
        MacosDesktopBridge bridge;
        LocalLibraryState library;
        QList<int> tabs;
        // Both handlers are set before bind(), and they write to locals that outlive the calls
        // made below.
        bridge.onNavigate = [&tabs](int tab) { tabs << tab; };
        int studio = 0;
        bridge.onStudio = [&studio]() -> QCoro::Task<> {
            ++studio;
            co_return;
        };
        TaskRunner bind(bridge.bind(&engine, nullptr, &library, local.get(), player.get()));
        QVERIFY(bind.wait());
        QVERIFY(bridge.bound());
        MethodChannel host("calimora/macos", engine.messenger(), Messenger::Side::Host);

        TaskRunner open(host.invokeMethod("openFiles"));
        QVERIFY(open.wait());
        // The command is left in the library as pending, where the test can read it after the call
        // has returned.
        QCOMPARE(library.pendingMenu(), LocalMenuCommand::openFiles);
        TaskRunner settings(host.invokeMethod("settings"));
        QVERIFY(settings.wait());
        TaskRunner studioCall(host.invokeMethod("studio"));
        QVERIFY(studioCall.wait());
        // Three calls leave two tab changes, in this order, and a single studio call.
        QCOMPARE(tabs, (QList<int>{4, 5}));
        QCOMPARE(studio, 1);

        TaskRunner unknown(host.invokeMethod("teleport"));
        QVERIFY(unknown.wait());
        try {
            std::rethrow_exception(unknown.outcome().error);
        } catch (const PlatformException &e) {
            // A method the bridge does not know comes back to the caller as an exception that
            // carries the method's name as its message.
            QCOMPARE(e.code(), "unimplemented");
            QCOMPARE(e.message(), "teleport");
        } catch (...) {
            QFAIL("expected a PlatformException");
        }
    }

    void closeButtonHidesOnlyWithATray()
    {
        Engine engine;
        QMainWindow window;
        engine.setWindow(&window);
        DesktopChrome chrome;
        // No `show` hotkey either: the tray is the only way back.
        chrome.setHotkeyService(std::make_unique<NullHotkeyService>(QStringLiteral("no hotkeys in this test")));
        bool tray = false;
        // Captured by reference, so the test can add or remove the tray after init; the answer
        // that counts is the one at the moment of closing.
        chrome.trayAvailable = [&tray] { return tray; };
        auto nothing = []() -> QCoro::Task<> { co_return; };
        TaskRunner init(chrome.init(&engine, nothing, nothing, nothing));
        QVERIFY(init.wait());
        QVERIFY(chrome.initialised());
        QCOMPARE(chrome.actionNames().size(), 5);

        window.show();
        tray = true;
        // close() returns false when the window refuses the close event, so false here means the
        // window was kept.
        QVERIFY(!window.close()); // hidden, not closed
        QVERIFY(!window.isVisible());
        TaskRunner show(chrome.runAction("show"));
        QVERIFY(show.wait());
        QVERIFY(window.isVisible());

        // Nowhere to come back from: the window is minimised, neither hidden
        // nor closed.
        tray = false;
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(window.isMinimized());

        // Without a window there is nothing to keep open.
        Engine bare;
        DesktopChrome other;
        TaskRunner fails(other.init(&bare, nothing, nothing, nothing));
        // The run finishes either way; the missing window is reported as the outcome's error, and
        // the object stays uninitialised.
        QVERIFY(fails.wait());
        QVERIFY(fails.outcome().error);
        QVERIFY(!other.initialised());
    }
};

QTEST_MAIN(TransportRoutingTest)
#include "test_transport_routing.moc"
