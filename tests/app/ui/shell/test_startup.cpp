/*
 * Runs the application's start-up sequence in a throwaway environment and checks what it leaves
 * behind: the order of its steps, which failures end it, what the scope provides, and the palette
 * and language in force. Every case gets a new environment, engine and window, and passes the
 * engine to runStartup with the default steps wrapped so that they log their number and can be
 * made to throw. A TaskRunner waits for the result, and the mounted root is then read from the
 * window's central widget. Preferences and a saved token have to be written before start-up,
 * because the bootstraps read them while it runs. Colours, restyle count and default locale are
 * process-wide, so cases reset them or compare them relatively.
 */
#include "ui/shell/app_main.h"
#include "ui/shell/calimora_music_app.h"
#include "domain/api/api_client.h"
#include "domain/desktop/desktop.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "platform/app_scope.h"
#include "platform/engine.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/messages_state.h"
#include "state/offline_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "state/smart_precache_state.h"
#include "state/theme_state.h"
#include "state/updater_state.h"
#include "fake_backend.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QScreen>
#include <QPushButton>
#include <QtTest>

namespace {
// Wraps every default step with a recorder of its number; `failing` makes
// that step throw instead of running.
StartupSteps instrumented(QObject *owner, QStringList *log, int failing = 0)
{
    // The real steps are the starting point, and each wrapper copies the old function into its
    // capture before the member is assigned. The wrapper therefore calls the original step and not
    // itself.
    StartupSteps s = StartupSteps::defaults(owner);
    // The number is logged before the throw, so a failing step still appears in the log: with
    // failing = 5 the log ends in "5". Steps count from 1, which makes the default 0 match none of
    // them. The log is held by pointer and must outlive the run.
    auto mark = [log, failing](int step) {
        log->append(QString::number(step));
        if (step == failing)
            throw PlainError(QStringLiteral("step %1 failed").arg(step));
    };
    s.initToolkit = [mark, f = s.initToolkit](Engine *e) { mark(1); f(e); };
    // Wrappers whose step has a result pass it straight on, so start-up still waits for the real
    // step's work. A forced failure is thrown by the call itself, before the real step has begun.
    s.configureWindow = [mark, f = s.configureWindow](Engine *e) { mark(2); return f(e); };
    s.initMediaEngine = [mark, f = s.initMediaEngine]() { mark(3); f(); };
    s.configureAudioSession = [mark, f = s.configureAudioSession]() { mark(4); return f(); };
    s.createApiClient = [mark, f = s.createApiClient](StartupObjects *o) { mark(5); return f(o); };
    s.createPlayers = [mark, f = s.createPlayers](StartupObjects *o) { mark(6); f(o); };
    s.createHistory = [mark, f = s.createHistory](StartupObjects *o) { mark(7); return f(o); };
    s.createLocalMedia = [mark, f = s.createLocalMedia](StartupObjects *o) { mark(8); f(o); };
    s.restorePlayerSettings = [mark, f = s.restorePlayerSettings](StartupObjects *o) { mark(9); return f(o); };
    s.buildTransportActions = [mark, f = s.buildTransportActions](StartupObjects *o) { mark(10); return f(o); };
    // The actions arrive by value and are moved into the real step, which takes over what
    // buildTransportActions produced in step 10.
    s.initDesktopChrome = [mark, f = s.initDesktopChrome](Engine *e, TransportActions a) { mark(11); return f(e, std::move(a)); };
    s.bindHostBridge = [mark, f = s.bindHostBridge](Engine *e, StartupObjects *o) { mark(12); return f(e, o); };
    s.mountRoot = [mark, f = s.mountRoot](Engine *e, StartupObjects *o) { mark(13); f(e, o); };
    return s;
}

// The log holds numbers as text, so this list does too. It is compared whole for a full run and
// cut to a prefix for a run that ends early.
const QStringList kAllSteps{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"};
} // namespace

class StartupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Holds a plain pointer to the window, set in init(), and owns the objects start-up makes. It
    // has to outlive the window's widgets, which use those objects.
    std::unique_ptr<Engine> engine;
    std::unique_ptr<QMainWindow> window;

    // Gives null until the last step has mounted the root, because the cast of a missing or
    // foreign central widget is null. The failure cases rely on that to show that nothing was
    // mounted.
    CalimoraMusicApp *root() const { return qobject_cast<CalimoraMusicApp *>(window->centralWidget()); }

    // Starts with the app's own steps and returns the mounted root.
    CalimoraMusicApp *start()
    {
        // A timeout and a start-up error both come back as null, so callers check the pointer
        // before going on. The log is needed only to satisfy the wrapper here and is dropped
        // afterwards.
        QStringList log;
        TaskRunner run(runStartup(engine.get(), instrumented(engine.get(), &log)));
        if (!run.wait() || run.outcome().error)
            return nullptr;
        return root();
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        // The loopback base keeps requests on this machine, and a case that needs replies
        // overwrites it with its own server's base. The language is pinned so that texts such as
        // "Cancel" don't depend on the system's locale.
        env->preferences().setString("clm_api_base", "http://127.0.0.1:9");
        env->preferences().setString("clm_ui_lang", "en");
        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        // The window must be in place before runStartup, since the steps configure it and mount
        // the root in it through the engine.
        engine->setWindow(window.get());
    }

    void cleanup()
    {
        // The order matters: the widgets go first, then the engine with the objects those widgets
        // use, and last the environment with its preferences and secure store.
        window.reset();
        engine.reset(); // owns the objects start-up made
        env.reset();
        // The colours are static and survive the case, so a palette chosen here would leak into
        // the next one without this.
        ClmColors::bind("bright");
    }

    void stepsRunInOrderAndWireThePlayers()
    {
        QStringList log;
        TaskRunner run(runStartup(engine.get(), instrumented(engine.get(), &log)));
        // wait() only tells whether the run finished in time. A run that ended with an exception
        // also finishes, so the error is checked separately.
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
        QCOMPARE(log, kAllSteps);

        CalimoraMusicApp *app = root();
        QVERIFY(app);
        QVERIFY(window->isVisible());
        // The offscreen screen is 800×800: the window is bounded by it.
        QCOMPARE(window->screen()->availableGeometry().size(), QSize(800, 800));
        // Each side is the smaller of the wished and the available length: 1280 against 800 gives
        // 800 for the width, and 800 against 800 leaves the height. The minimum follows the same
        // rule, so 1024×640 becomes 800×640.
        QCOMPARE(window->size(), QSize(800, 800));
        QCOMPARE(window->minimumSize(), QSize(800, 640));
        QCOMPARE(window->windowTitle(), "Calimora Music");

        const StartupObjects &o = app->objects();
        QVERIFY(o.api && o.offline && o.player && o.history && o.localPlayer && o.localLibrary && o.localEnrichment);
        // This is the base written in init(), which shows that the client was built from the
        // preferences.
        QCOMPARE(o.api->base(), "http://127.0.0.1:9");
        QVERIFY(o.history->ready()); // bootstrapped before anything can play
        // The precache runs in the background from the start, though no view
        // looks it up (a lookup here would start it).
        auto *precache = app->findChild<SmartPrecacheState *>();
        QVERIFY(precache && precache->started());
        QVERIFY(o.player->onTrackStarted && o.player->beforeCloudPlay && o.localPlayer->onBeforePlay);

        // The local player's hook pauses the cloud player.
        TaskRunner pause(o.localPlayer->onBeforePlay());
        QVERIFY(pause.wait());
        QVERIFY(!o.player->playing());
    }

    // The expected values cap 1280×800 and the minimum 1024×640 by the available area, side by
    // side. With 1280×772 only the height shrinks, and 900×600 is below both limits, so size and
    // minimum become equal.
    void theWindowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("1920×1080") << QSize(1920, 1050) << QSize(1280, 800) << QSize(1024, 640);
        QTest::newRow("1280×800 with a panel") << QSize(1280, 772) << QSize(1280, 772) << QSize(1024, 640);
        QTest::newRow("900×600") << QSize(900, 600) << QSize(900, 600) << QSize(900, 600);
        // A default QSize is invalid, with both sides at -1. Capping by it would give a negative
        // window, so the full defaults are expected instead.
        QTest::newRow("no screen size") << QSize() << QSize(1280, 800) << QSize(1024, 640);
    }

    void theWindowFitsTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        // The fit is worked out from the available area alone, so screens of any size can be
        // checked without having one.
        const DesktopWindowOptions::Fit fit = DesktopWindowOptions::fitTo(available);
        QCOMPARE(fit.size, size);
        QCOMPARE(fit.minimum, minimum);
    }

    // These are the steps that start-up can do without: an exception from one of them is swallowed
    // and the next step runs.
    void ignoredStepFailuresStillMountTheRoot_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("media engine") << 3;
        QTest::newRow("audio session") << 4;
        QTest::newRow("desktop chrome") << 11;
        QTest::newRow("host bridge") << 12;
    }

    void ignoredStepFailuresStillMountTheRoot()
    {
        QFETCH(int, step);
        QStringList log;
        TaskRunner run(runStartup(engine.get(), instrumented(engine.get(), &log, step)));
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
        // The failing step logs its number before it throws, so all thirteen numbers are there
        // only if the steps after it ran as well.
        QCOMPARE(log, kAllSteps);
        QVERIFY(root());
    }

    // An exception from one of these steps has to reach the caller, since the run stops there and
    // the later steps are not called.
    void otherFailuresEndStartup_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("toolkit") << 1;
        QTest::newRow("window") << 2;
        QTest::newRow("api client") << 5;
        QTest::newRow("history") << 7;
        QTest::newRow("player settings") << 9;
    }

    void otherFailuresEndStartup()
    {
        QFETCH(int, step);
        QStringList log;
        TaskRunner run(runStartup(engine.get(), instrumented(engine.get(), &log, step)));
        // Failing is still a way of finishing, so the wait succeeds and the exception is found in
        // the outcome.
        QVERIFY(run.wait());
        QVERIFY(run.outcome().error);
        // The host prints this text and exits with status 1.
        QCOMPARE(errorText(run.outcome().error), QStringLiteral("Exception: step %1 failed").arg(step));
        // For step 5 this is "1" to "5": the failing step is included because it logs before
        // throwing, and step 6 must not follow.
        QCOMPARE(log, kAllSteps.mid(0, step));
        // Mounting is step 13, after every step in the table, so the window can't have a root yet.
        QVERIFY(!root());
    }

    void providersInOrderAndFirstLookupEntriesBuildOnce()
    {
        // Written before start-up because the eco state takes its initial value from the
        // preference when its bootstrap runs.
        env->preferences().setBool("clm_eco_on", true);
        CalimoraMusicApp *app = start();
        QVERIFY(app);
        AppScope *scope = app->scope();
        QCOMPARE(AppScope::current(), scope);
        // The names cover everything registered, created or not, and their order is part of the
        // check. Adding, removing or moving a provider means changing this list too.
        QCOMPARE(scope->providedTypes(),
                 (QStringList{"ApiClient", "AuthState", "FavoriteState", "LocaleState", "OfflineState", "PlayerState",
                              "PlayHistoryState", "LocalPlayerState", "LocalLibraryState", "LocalEnrichmentState",
                              "SleepWakeState", "AudioEffectsState", "BluetoothAudioState", "EcoState", "WaveState",
                              "SessionState", "SmartPrecacheState", "UpdaterState", "TicketState", "SocialState",
                              "SongbookState", "MessagesState", "CoverPaletteState", "ThemeState"}));

        // The application view looked up the theme, eco mode and the language;
        // their bootstraps ran (eco mode is on from the preference).
        QVERIFY(scope->isCreated<ThemeState>());
        QVERIFY(scope->isCreated<LocaleState>());
        QVERIFY(app->eco()->enabled());
        // The eco state also has to pass its value on to the player, which keeps a flag of its
        // own.
        QVERIFY(app->objects().player->ecoMode);

        // First-lookup entries exist only once looked up (the mini player
        // reads the favourites at once), and then stay the same object.
        QVERIFY(scope->isCreated<FavoriteState>());
        // isCreated() asks without creating, whereas read() creates on the first call. These
        // checks must therefore come before the lookup below.
        QVERIFY(!scope->isCreated<UpdaterState>());
        QVERIFY(!scope->isCreated<MessagesState>());
        UpdaterState *updater = scope->read<UpdaterState>();
        QVERIFY(updater);
        QCOMPARE(scope->read<UpdaterState>(), updater);
        // Creating one lazy entry must not wake another, so the messages are still absent after
        // the updater was read.
        QVERIFY(!scope->isCreated<MessagesState>());

        // Value entries hand over the objects start-up made; the offline
        // state's bootstrap ran with its first lookup (the mini player's).
        OfflineState *offline = app->objects().offline;
        // Start-up made this object, so the scope has to return that same pointer and not build a
        // second offline state.
        QCOMPARE(scope->read<OfflineState>(), offline);
        QVERIFY(offline->ready());
        QCOMPARE(scope->read<PlayerState>(), app->objects().player);
        QCOMPARE(scope->read<EcoState>(), app->eco());

        // The root and its view are built once: a switch of eco mode keeps
        // the eager objects and the view.
        EcoState *eco = app->eco();
        QWidget *home = app->home();
        // Eco mode was on from the preference, so switching it off is a real change that reaches
        // the listeners, and the checks below are not passing for lack of an event.
        TaskRunner off(eco->setEnabled(false));
        QVERIFY(off.wait());
        QCOMPARE(app->builds(), 1);
        QCOMPARE(app->home(), home);
        QCOMPARE(app->eco(), eco);
        QCOMPARE(scope->read<EcoState>(), eco);
    }

    void paletteLanguageAndEcoRestyleTheViewInPlace()
    {
        CalimoraMusicApp *app = start();
        QVERIFY(app);
        QCOMPARE(app->builds(), 1);
        QTRY_VERIFY(app->isVisible());
        // A QPointer turns null when its widget is deleted. The last check can thus tell a
        // surviving view from a new one that happens to sit at the same address.
        QPointer<QWidget> home = app->home();
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFFEEF1F5)); // bright's bg
        // The counter belongs to the process and earlier cases have moved it, so only differences
        // count. Each ++announced below demands exactly one more restyle, and a change announced
        // twice would fail as well.
        int announced = Restyle::generation();

        ThemeState *theme = app->scope()->read<ThemeState>();
        TaskRunner dark(theme->setTheme("dark"));
        QVERIFY(dark.wait());
        QCOMPARE(Restyle::generation(), ++announced);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF07060F)); // dark's bg
        QCOMPARE(ClmColors::accent, QColor::fromRgba(0xFFF5C518));
        // The old look fades out over the new one.
        QVERIFY(app->fadingLook());

        // The toolkit's own control texts follow the UI language.
        QDialogButtonBox english(QDialogButtonBox::Cancel);
        QCOMPARE(english.button(QDialogButtonBox::Cancel)->text().remove('&'), "Cancel");
        LocaleState *locale = app->scope()->read<LocaleState>();
        TaskRunner fr(locale->setCode("fr_CA"));
        QVERIFY(fr.wait());
        QCOMPARE(Restyle::generation(), ++announced);
        // Setting fr_CA also changes the default QLocale, and only its language is compared, not
        // its territory.
        QCOMPARE(QLocale().language(), QLocale::French);
        QDialogButtonBox french(QDialogButtonBox::Cancel);
        QCOMPARE(french.button(QDialogButtonBox::Cancel)->text().remove('&'), "Annuler");
        TaskRunner en(locale->setCode("en"));
        QVERIFY(en.wait());
        QCOMPARE(Restyle::generation(), ++announced);
        QDialogButtonBox back(QDialogButtonBox::Cancel);
        QCOMPARE(back.button(QDialogButtonBox::Cancel)->text().remove('&'), "Cancel");

        TaskRunner eco(app->eco()->setEnabled(true));
        QVERIFY(eco.wait());
        QCOMPARE(Restyle::generation(), ++announced);
        // Reading through a reopened store shows that the setting was saved, not just held in
        // memory.
        QVERIFY(env->reopenPreferences().getBool("clm_eco_on", false));

        // Choosing what is already chosen announces nothing.
        TaskRunner same(theme->setTheme("dark"));
        QVERIFY(same.wait());
        // There is no increment here: after dark, French, English and eco the count is four above
        // the start and has to stay there.
        QCOMPARE(Restyle::generation(), announced);

        // Nothing was built again: the same view throughout.
        QCOMPARE(app->builds(), 1);
        QCOMPARE(app->home(), home.data());
        QVERIFY(home);
    }

    // The saved sign-in is in the client before the first bootstraps run, so
    // the account's own palette applies at start.
    void savedSignInAppliesTheAccountThemeAtStart()
    {
        FakeBackend server;
        // A result of zero counts as a failed start. The server must be running before its base is
        // written to the preferences below.
        QVERIFY(server.start() != 0);
        server.on("GET", "/api/auth/me", FakeResponse::json(QJsonObject{{"username", "mia"}, {"ui_theme", "winter"}}));
        env->preferences().setString("clm_api_base", server.baseUrl());
        // The stored palette differs from the account's on purpose, so "winter" can come only from
        // the reply to the account request.
        env->preferences().setString("clm_theme", "bright");
        TaskRunner saved(env->secureStore().write("clm_token", "saved-tok"));
        QVERIFY(saved.wait());

        CalimoraMusicApp *app = start();
        QVERIFY(app);
        QCOMPARE(app->objects().api->token(), std::optional<QString>("saved-tok"));
        ThemeState *theme = app->scope()->read<ThemeState>();
        // The account's reply can arrive after start() has returned, so the theme is polled while
        // events are processed.
        QTRY_COMPARE(theme->uiTheme(), "winter");
        QCOMPARE(ClmColors::accent, QColor::fromRgba(0xFF38BDF8));
        // Even the first account request carries the token, which proves that it was loaded before
        // that request was made.
        QCOMPARE(server.requests("GET", "/api/auth/me").first().header("Authorization"), "Bearer saved-tok");
        // The server is a local and dies when this function returns, ahead of cleanup(). Dropping
        // the window here removes the views while the server still exists.
        window.reset();
    }

    // Without a saved sign-in nothing is asked of the backend for it.
    void startsSignedOutWithoutSavedToken()
    {
        CalimoraMusicApp *app = start();
        QVERIFY(app);
        // The token is an optional, and an empty one means signed out. The theme then comes from
        // the local preference, which is unset here and gives "bright".
        QVERIFY(!app->objects().api->token());
        QCOMPARE(app->scope()->read<ThemeState>()->uiTheme(), "bright");
    }

    // Colours are written as 0xAARRGGBB. The "neon" row expects the background and accent of
    // bright, because no palette has that id.
    void storedPaletteAppliesAtStartAndUnknownIdsGiveBright_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QRgb>("window");
        QTest::addColumn<QRgb>("accent");
        QTest::newRow("winter") << "winter" << QRgb(0xFF07121F) << QRgb(0xFF38BDF8);
        QTest::newRow("lighter") << "lighter" << QRgb(0xFFFAFAFA) << QRgb(0xFF0D9488);
        QTest::newRow("unknown") << "neon" << QRgb(0xFFEEF1F5) << QRgb(0xFF2563EB);
    }

    void storedPaletteAppliesAtStartAndUnknownIdsGiveBright()
    {
        QFETCH(QString, stored);
        // From here on this name is the expected background colour and hides the window member of
        // the class.
        QFETCH(QRgb, window);
        QFETCH(QRgb, accent);
        env->preferences().setString("clm_theme", stored);
        CalimoraMusicApp *app = start();
        QVERIFY(app);
        // The state keeps the stored id even when it is unknown: "neon" stays "neon", and only the
        // colours fall back to bright.
        QCOMPARE(app->scope()->read<ThemeState>()->uiTheme(), stored);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(window));
        QCOMPARE(ClmColors::accent, QColor::fromRgba(accent));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included after
// it.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
