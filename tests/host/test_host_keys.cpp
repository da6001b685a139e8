/*
 * Presses Ctrl+O and Ctrl+, in a real window holding the AppShell and checks that each takes
 * effect once, whoever owns the key. The same test runs with the host's menus, where a key goes
 * from menu to channel to MacosDesktopBridge, and without them, where the shell handles it. init()
 * builds the states on a fake backend and offers them through the current AppScope, so it has to
 * run before a shell exists. cleanup() takes them down in reverse, because they hold raw pointers
 * to one another.
 */
#include "app_delegate.h"
#include "cancelled_file_pickers.h"
#include "bridge/macos_bridge.h"
#include "domain/api/api_client.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "main_host_window.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "platform/engine.h"
#include "platform/key_sequence_owners.h"
#include "scripted_media_engine.h"
#include "state/auth_state.h"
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
#include "task_runner.h"
#include "test_environment.h"
#include "ui/shell/app_shell.h"

#include <QtTest>

// One owner per key: with the host's menus present, Ctrl+O and Ctrl+, reach
// the app once, as the menus' channel calls; without them the shell answers.
class HostKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<FakeOfflineState> offline;
    std::unique_ptr<PlayerState> player;
    std::unique_ptr<LocalPlayerState> local;
    std::unique_ptr<LocalLibraryState> library;
    std::unique_ptr<EcoState> eco;
    std::unique_ptr<WaveState> wave;
    std::unique_ptr<AppScope> scope;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        // The ApiClient below takes its base URL from this server, so the server has to be up
        // first.
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        offline = std::make_unique<FakeOfflineState>(api.get());
        player = std::make_unique<PlayerState>(api.get(), offline.get(), std::make_unique<FakeAudioEngine>());
        local = std::make_unique<LocalPlayerState>();
        // With the factory set, the local player gets a scripted engine in place of a real media
        // one.
        local->setEngineFactory([] { return std::make_unique<ScriptedEngine>(); });
        library = std::make_unique<LocalLibraryState>();
        eco = std::make_unique<EcoState>(player.get());
        wave = std::make_unique<WaveState>(api.get(), nullptr, nullptr, nullptr);
        scope = std::make_unique<AppScope>();
        // The scope is current before the shell is built, and it only borrows the objects given by
        // provide(); this class keeps them.
        AppScope::setCurrent(scope.get());
        scope->provide<ApiClient>(api.get());
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
        scope->provide<PlayerState>(player.get());
        scope->provide<LocalPlayerState>(local.get());
        scope->provide<LocalLibraryState>(library.get());
        scope->provide<EcoState>(eco.get());
        scope->provide<WaveState>(wave.get());
        // Lazy states are made when first asked for. The lambdas copy the raw pointers, which stay
        // good because cleanup() drops the scope before the objects they point to.
        scope->provideLazy<ThemeState>([api = api.get()] { return new ThemeState(api); });
        scope->provideLazy<AuthState>([api = api.get()] { return new AuthState(api); });
        scope->provide<OfflineState>(offline.get());
        scope->provideLazy<FavoriteState>([api = api.get()] { return new FavoriteState(api); });
        scope->provideLazy<CoverPaletteState>([a = api.get(), p = player.get()] { return new CoverPaletteState(a, p); });
        scope->provideLazy<PlayHistoryState>([] { return new PlayHistoryState(); });
    }

    void cleanup()
    {
        // Claims are static and would outlive the row: those of "host menus" would still silence
        // the shell's keys in "shell alone".
        KeySequenceOwners::releaseAll();
        // Objects left to deleteLater() go now, while the states they may refer to still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The current scope is unset before it is destroyed, so nothing can look it up in between.
        AppScope::setCurrent(nullptr);
        scope.reset();
        wave.reset();
        eco.reset();
        library.reset();
        local.reset();
        player.reset();
        offline.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    void oneOwnerPerKey_data()
    {
        QTest::addColumn<bool>("withMenus");
        QTest::newRow("host menus") << true;
        QTest::newRow("shell alone") << false;
    }

    void oneOwnerPerKey()
    {
        QFETCH(bool, withMenus);
        // Ctrl+O reaches the Local page, which asks its file picker.
        CancelledFilePickers pickers;
        Engine engine;
        // Without the host the shell sits in a window with no menus, as in
        // the previews.
        std::unique_ptr<QMainWindow> owned(withMenus ? new MainHostWindow(engine) : new QMainWindow());
        QMainWindow &window = *owned;
        engine.setWindow(&window);
        AppDelegate delegate(engine);
        // The window becomes the shell's parent and would delete it; the delete at the end of the
        // test comes earlier and takes it out of the window.
        auto *shell = new AppShell(&window);
        window.setCentralWidget(shell);
        if (withMenus) {
            delegate.applicationDidFinishLaunching();
            // The attach is queued by the launch, so it needs a pass of the event loop.
            QCoreApplication::processEvents(); // the channel
            QVERIFY(delegate.channel());
        }
        // instance() is shared by both rows, so each row binds it to its own engine and states.
        TaskRunner bind(MacosDesktopBridge::instance().bind(&engine, api.get(), library.get(), local.get(), player.get()));
        QVERIFY(bind.wait());

        int openFiles = 0;
        // Counts requests, not only their effect: a key answered by both menu and shell would make
        // this 2.
        connect(library.get(), &Observable::changed, this, [&]() {
            if (library->pendingMenu() == LocalMenuCommand::openFiles)
                ++openFiles;
        });
        window.show();
        // Qt gives window shortcuts only to the active window, so keys sent earlier could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : shell;

        QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // One request, one question to the picker and the Local tab in front: the whole path ran,
        // and ran once.
        QCOMPARE(openFiles, 1);
        QCOMPARE(pickers.fileAsks, 1);
        QCOMPARE(shell->tab(), int(AppShell::kLocalTab));

        // Asked again because the change of tab may have moved the focus or removed the widget
        // that had it.
        focus = QApplication::focusWidget() ? QApplication::focusWidget() : shell;
        QTest::keyClick(focus, Qt::Key_Comma, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(shell->tab(), int(MacosDesktopBridge::settingsTab));
        // Still 1: Ctrl+, did not set off another open.
        QCOMPARE(openFiles, 1);
        // Shows that the two rows really had different owners, though the results above are the
        // same.
        QCOMPARE(KeySequenceOwners::claimedByHost(QKeyCombination(Qt::ControlModifier, Qt::Key_O)), withMenus);
        // Deleted while the delegate, engine and pickers, which are locals of this test, are still
        // alive.
        delete shell;
    }
};

QTEST_MAIN(HostKeysTest)
#include "test_host_keys.moc"
