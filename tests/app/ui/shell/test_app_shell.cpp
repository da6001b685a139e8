/*
 * Runs the whole app shell in a real window, on a fake backend, fake or scripted audio engines and
 * a manual clock. init() builds the states, publishes them in an AppScope and only then creates
 * the shell; cleanup() takes everything down in the opposite direction. Tests press keys and tiles
 * or change a state, then read the result from the shell, from the recorded transport commands and
 * launched links, or from its snack bar. Time-based behaviour moves only when a test advances the
 * clock, and deleted widgets are gone only after settle().
 */
#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "bridge/macos_bridge.h"
#include "bridge/transport_routing.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "ui/kit/plain_label.h"
#include "state/auth_state.h"
#include "platform/completer.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "scripted_media_engine.h"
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
#include "ui/kit/clipboard.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/browse/discover_screen.h"
#include "ui/browse/home_screen.h"
#include "ui/library/library_screen.h"
#include "cancelled_file_pickers.h"
#include "log_capture.h"
#include "ui/local/local_media_screen.h"
#include "ui/library/mood_screen.h"
#include "ui/profile/profile_screen.h"
#include "ui/player/mini_player.h"
#include "ui/widgets/desktop_shortcuts.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A hand-over whose offer the test sets, and whose claim waits for the test.
class ScriptedWave : public WaveState {
public:
    // The other three collaborators can be null because the two methods scripted here touch just
    // the offer card, the busy flag and the gate.
    explicit ScriptedWave(ApiClient *api) : WaveState(api, nullptr, nullptr, nullptr) {}

    void offer(bool nearby)
    {
        // Writes the card straight into the base class and notifies, as if an offer had arrived. A
        // second call replaces the first card, which is how a test turns a distant offer into a
        // nearby one.
        m_incoming = WaveOfferCard{QStringLiteral("offer-1"), QStringLiteral("Desk"), QStringLiteral("Night Drive"), nearby};
        notifyListeners();
    }

    QCoro::Task<> continueHere() override
    {
        // Counted before the wait, so a test can tell how many claims have begun while the first
        // is still held at the gate.
        ++claims;
        m_busy = true;
        notifyListeners();
        co_await gate.future();
        m_busy = false;
        // The offer is dropped before listeners are told, so they see the end of the claim and the
        // missing offer in one notification.
        m_incoming.reset();
        notifyListeners();
    }

    int claims = 0;
    Completer<> gate;
};

Track track(qint64 id)
{
    Track t;
    t.id = id;
    // The id goes into the title and the url to keep tracks apart: track(7) is "Night Drive 7"
    // with "/media/audio/7.mp3".
    t.title = QStringLiteral("Night Drive %1").arg(id);
    t.artistName = QStringLiteral("Lumen");
    t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    t.durationSec = 180;
    return t;
}

void settle()
{
    // processEvents() does not by itself carry out deleteLater(), so those deletions are flushed
    // first. Checks that an old screen is gone depend on this line. An object scheduled for
    // deletion by the events processed afterwards stays until the next settle().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void sendKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    // A line edit inserts the text of the key event, not its key code, so a plain Space must carry
    // " " for a field to type it. Shift+Space and the other keys are sent with empty text.
    const QString text = key == Qt::Key_Space && modifiers == Qt::NoModifier ? QStringLiteral(" ") : QString();
    // Sent straight to the target, whichever widget has the focus. If the target ignores the
    // press, Qt offers it to the parents in turn, and that is how a key pressed on a tile or in a
    // field can reach a handler further up.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &release);
}

using Routed = QList<QPair<TransportTarget, TransportCommand>>;
} // namespace

// Lets the enum be stored in a column of the test data table and fetched from it.
Q_DECLARE_METATYPE(TransportTarget)

class AppShellTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<FakeOfflineState> offline;
    std::unique_ptr<PlayerState> player;
    FakeAudioEngine *engine = nullptr;
    std::unique_ptr<LocalPlayerState> local;
    std::unique_ptr<LocalLibraryState> library;
    std::unique_ptr<EcoState> eco;
    std::unique_ptr<ScriptedWave> wave;
    std::unique_ptr<PlayHistoryState> history;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<QWidget> window;
    // The window owns the shell through its parent link, and several tests delete the shell early.
    // The guarded pointer becomes null then, so it can simply be assigned a new one.
    QPointer<AppShell> shell;
    // Filled by the observer set in init(), in the order the commands were issued. Tests clear it
    // just before the key they are interested in.
    Routed routed;
    QStringList launched;
    bool launchWorks = true;
    std::unique_ptr<CancelledFilePickers> pickers;

    AppShell *makeShell()
    {
        // Does not touch the shell member: the caller stores the result, which lets one test keep
        // two shells in the window side by side.
        auto *s = new AppShell(window.get());
        window->layout()->addWidget(s);
        return s;
    }

    // Runs a task to its end, turning the manual clock for its waits.
    template<typename T>
    void finish(QCoro::Task<T> task)
    {
        // Each round turns the manual clock by 20 ms and then gives real events, such as replies
        // from the fake backend, a short moment. The 400 rounds allow 8000 ms of manual time,
        // after which an unfinished task fails the check instead of hanging the test.
        TaskRunner<T> run(std::move(task));
        for (int i = 0; i < 400 && !run.finished(); ++i) {
            clock->advance(20);
            run.wait(5);
        }
        QVERIFY(run.finished());
        QVERIFY(!run.outcome().error);
    }

    void loadLocal()
    {
        // The name matters: the part after the dash becomes the title "Harbour Lights", which the
        // mini player test expects.
        finish(local->playFiles({LocalMediaItem::fromPath(QStringLiteral("/music/Lumen - Harbour Lights.flac"))}));
        QVERIFY(local->current().has_value());
    }

private Q_SLOTS:
    void init()
    {
        // Comes first and is reset last, since it holds the preferences that tests put back after
        // swapping in their own.
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        // The server has to be listening before baseUrl() is read for the client below.
        QVERIFY(server->start() != 0);
        server->on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"ok", true}}));
        api = std::make_unique<ApiClient>(server->baseUrl());
        offline = std::make_unique<FakeOfflineState>(api.get());
        auto fake = std::make_unique<FakeAudioEngine>();
        engine = fake.get();
        // The engine moves into the player, which owns it from here on; the raw pointer kept above
        // is valid only as long as the player lives.
        player = std::make_unique<PlayerState>(api.get(), offline.get(), std::move(fake));
        local = std::make_unique<LocalPlayerState>();
        local->setEngineFactory([] { return std::make_unique<ScriptedEngine>(); });
        library = std::make_unique<LocalLibraryState>();
        eco = std::make_unique<EcoState>(player.get());
        wave = std::make_unique<ScriptedWave>(api.get());
        history = std::make_unique<PlayHistoryState>();
        finish(history->bootstrap());

        scope = std::make_unique<AppScope>();
        // The shell's constructor receives nothing but a parent widget, so the scope must be
        // current and filled before makeShell() is called.
        AppScope::setCurrent(scope.get());
        scope->provide<ApiClient>(api.get());
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
        scope->provide<PlayerState>(player.get());
        scope->provide<LocalPlayerState>(local.get());
        scope->provide<LocalLibraryState>(library.get());
        scope->provide<EcoState>(eco.get());
        scope->provide<WaveState>(wave.get());
        scope->provide<PlayHistoryState>(history.get());
        // The lazy entries capture raw pointers to the client, and one also to the player. Both
        // must therefore outlive the scope, which is why cleanup() resets the scope first.
        scope->provideLazy<ThemeState>([api = api.get()] { return new ThemeState(api); });
        scope->provideLazy<AuthState>([api = api.get()] { return new AuthState(api); });
        scope->provide<OfflineState>(offline.get());
        scope->provideLazy<FavoriteState>([api = api.get()] { return new FavoriteState(api); });
        scope->provideLazy<CoverPaletteState>([a = api.get(), p = player.get()] { return new CoverPaletteState(a, p); });

        routed.clear();
        setTransportObserver([this](TransportTarget t, TransportCommand c) { routed.append({t, c}); });
        launched.clear();
        launchWorks = true;
        pickers = std::make_unique<CancelledFilePickers>();
        // Stands in for the browser: the link is recorded and nothing opens. With launchWorks set
        // to false it reports a refusal, which sends the shell down its copy-the-link path.
        setExternalUrlLauncher([this](const QString &url) {
            launched << url;
            return launchWorks;
        });

        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(1280, 800);
        shell = makeShell();
        window->show();
        // Visibility and focus are checked right from the start of a test, so the window has to be
        // on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // Let the players finish what the keys started.
        for (int i = 0; i < 50; ++i) {
            // Fifty steps of 200 ms give 10 seconds of manual time, with real events handled after
            // each step.
            clock->advance(200);
            QCoreApplication::processEvents();
        }
        // Both callbacks capture this test object and write into its lists, so they are removed
        // before anything is destroyed.
        setTransportObserver({});
        setExternalUrlLauncher({});
        // The widgets go first because they use the states, and settle() then carries out
        // deletions still pending. After the scope, the states follow with users ahead of what
        // they use: eco before the player, the player before the offline state and the client, the
        // client before its server.
        window.reset();
        pickers.reset();
        settle();
        AppScope::setCurrent(nullptr);
        scope.reset();
        history.reset();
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

    void spaceTogglesOnceUnlessATextFieldTypesIt_data()
    {
        QTest::addColumn<QString>("focus");     // where the focus is
        QTest::addColumn<bool>("localItem");    // the local player holds an item
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("toggles");
        QTest::addColumn<TransportTarget>("target");
        // The "toggles" column is the number of commands one press may cause. A held key still
        // counts as one toggle, and where the number is 0 the target column has no effect.
        QTest::newRow("shell, cloud") << "shell" << false << false << 0 << 1 << TransportTarget::cloud;
        QTest::newRow("shell, local item") << "shell" << true << false << 0 << 1 << TransportTarget::local;
        QTest::newRow("key repeat") << "shell" << false << true << 0 << 1 << TransportTarget::cloud;
        QTest::newRow("sidebar tile") << "tile" << false << false << 0 << 1 << TransportTarget::cloud;
        QTest::newRow("read-only field") << "readonly" << false << false << 0 << 1 << TransportTarget::cloud;
        QTest::newRow("search field") << "field" << false << false << 0 << 0 << TransportTarget::cloud;
        QTest::newRow("field on a pushed page") << "pagefield" << true << false << 0 << 0 << TransportTarget::local;
        QTest::newRow("shift+space") << "shell" << false << false << int(Qt::ShiftModifier) << 0 << TransportTarget::cloud;
    }

    void spaceTogglesOnceUnlessATextFieldTypesIt()
    {
        QFETCH(QString, focus);
        QFETCH(bool, localItem);
        QFETCH(bool, autoRepeat);
        QFETCH(int, modifiers);
        QFETCH(int, toggles);
        QFETCH(TransportTarget, target);
        if (localItem)
            loadLocal();

        // A search field in the current screen, and one on a page pushed over the shell.
        auto *screen = qobject_cast<TabPage *>(shell->currentScreen());
        // The extra field is added in each row, even when the focus goes elsewhere, so its mere
        // presence is shown not to stop Space from toggling.
        QVERIFY(screen);
        auto *field = new QLineEdit(screen);
        screen->body()->addWidget(field);
        field->show();
        QWidget *target_widget = shell;
        if (focus == "tile")
            target_widget = shell->tile(1);
        if (focus == "field")
            target_widget = field;
        if (focus == "readonly") {
            // A read-only field types nothing, so Space is free to play and pause although a line
            // edit has the focus.
            field->setReadOnly(true);
            target_widget = field;
        }
        if (focus == "pagefield") {
            auto *page = new QWidget();
            auto *pageField = new QLineEdit(page);
            (void)shell->navigator()->push(page);
            target_widget = pageField;
        }
        target_widget->setFocus();
        // Loading the local item or moving the focus may have left commands behind; only those
        // caused by the key count.
        routed.clear();
        sendKey(target_widget, Qt::Key_Space, Qt::KeyboardModifiers(modifiers), autoRepeat);

        Routed expected;
        for (int i = 0; i < toggles; ++i)
            expected.append({target, TransportCommand::toggle});
        // The complete lists are compared, so a second toggle fails as surely as a missing one or
        // one sent to the wrong player. The text check after it shows that the Space held back
        // from the player did reach the field.
        QCOMPARE(routed, expected);
        if (focus == "field" || focus == "pagefield")
            QCOMPARE(qobject_cast<QLineEdit *>(target_widget)->text(), QStringLiteral(" "));
        QCOMPARE(shell->tab(), 0); // a tile with the focus is not pressed by Space
    }

    void shellTakesTheFocusWhenFirstShown()
    {
        // The wrapper of the transport keys, inside the shell, holds it.
        QWidget *focus = window->focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus, static_cast<QWidget *>(shell->shortcuts()));
        QVERIFY(shell->isAncestorOf(focus));
        routed.clear();
        sendKey(focus, Qt::Key_Space);
        QCOMPARE(routed.size(), 1);
        sendKey(focus, Qt::Key_Right, Qt::ControlModifier);
        // The list was not cleared between the two keys, so it also proves their order: toggle
        // from Space, then next from Ctrl+Right.
        QCOMPARE(routed, (Routed{{TransportTarget::cloud, TransportCommand::toggle}, {TransportTarget::cloud, TransportCommand::next}}));
    }

    void tabsSwitchByTileAndKeys()
    {
        QCOMPARE(shell->tab(), 0);
        QVERIFY(qobject_cast<HomeScreen *>(shell->currentScreen()));
        QCOMPARE(qobject_cast<TabPage *>(shell->currentScreen())->title(), QStringLiteral("Home"));
        QCOMPARE(shell->tile(0)->text(), QStringLiteral("Home"));
        // Index -1 is the studio tile, which stands outside the numbered tabs; 0 to 5 are the tabs
        // themselves.
        QCOMPARE(shell->tile(-1)->text(), QStringLiteral("Tonemill Studio"));

        QTest::mouseClick(shell->tile(2), Qt::LeftButton);
        QCOMPARE(shell->tab(), 2);
        QVERIFY(qobject_cast<MoodScreen *>(shell->currentScreen()));
        // The selection is read from the accessible description, the same text a screen reader
        // gets, and exactly one of the two tiles compared here may carry it.
        QCOMPARE(shell->tile(2)->accessibleDescription(), QStringLiteral("selected"));
        QVERIFY(shell->tile(0)->accessibleDescription().isEmpty());

        QTest::mouseClick(shell->tile(3), Qt::LeftButton);
        QVERIFY(qobject_cast<LibraryScreen *>(shell->currentScreen()));
        QTest::mouseClick(shell->tile(1), Qt::LeftButton);
        QVERIFY(qobject_cast<DiscoverScreen *>(shell->currentScreen()));

        // A tile reached with the keyboard opens with Enter.
        shell->tile(3)->setFocus();
        sendKey(shell->tile(3), Qt::Key_Return);
        QCOMPARE(shell->tab(), 3);

        // Ctrl+O: Local, and the open-files command for its screen.
        QVERIFY(!library->pendingMenu());
        sendKey(shell, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(shell->tab(), 4);
        QVERIFY(qobject_cast<LocalMediaScreen *>(shell->currentScreen()));
        // The Local page is there: it takes the command and asks for files.
        QCOMPARE(pickers->fileAsks, 1);
        // The page must consume the command. One left pending would ask for files again the next
        // time the page is opened.
        QVERIFY(!library->pendingMenu());

        // Ctrl+, from inside a text field: Profile.
        auto *field = new QLineEdit(shell->currentScreen());
        field->show();
        field->setFocus();
        // Unlike a plain Space, this combination types nothing, so it has to work even while a
        // text field has the focus.
        sendKey(field, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(shell->tab(), 5);
        QVERIFY(qobject_cast<ProfileScreen *>(shell->currentScreen()));

        // The studio tile opens the studio and is never selected.
        QTest::mouseClick(shell->tile(-1), Qt::LeftButton);
        QCOMPARE(launched, QStringList{server->baseUrl() + "/studio"});
        QCOMPARE(shell->tab(), 5);
        QVERIFY(shell->tile(-1)->accessibleDescription().isEmpty());

        // The labels follow the UI language at once.
        finish(scope->read<LocaleState>()->setCode(QStringLiteral("zh")));
        QCOMPARE(shell->tile(0)->text(), QStringLiteral("首页"));
        QCOMPARE(shell->tile(5)->text(), QStringLiteral("我的"));
    }

    void headingsSitAtOnePlaceOnEveryTab()
    {
        // Home's heading is where every tab's heading is, in each language.
        QPoint place;
        // Place and size are taken once, from Home in English, and the other eleven combinations
        // of six tabs and two languages are held against them.
        int size = 0;
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            finish(scope->read<LocaleState>()->setCode(language));
            for (int tab = 0; tab < AppShell::kTabCount; ++tab) {
                shell->selectTab(tab);
                settle();
                QWidget *screen = shell->currentScreen();
                QVERIFY(screen);
                // The profile page names its heading differently from the other tabs, so the
                // lookup depends on the tab.
                auto *heading = screen->findChild<QLabel *>(tab == AppShell::kProfileTab ? QStringLiteral("profileTitle")
                                                                                            : QStringLiteral("pageTitle"));
                QVERIFY2(heading && heading->isVisible(), qPrintable(QString::number(tab)));
                // Measured from the label's contents, so a margin inside one label cannot hide a
                // shift, and in the shell's coordinates, so headings nested at different depths
                // can be compared.
                const QPoint at = heading->mapTo(shell, heading->contentsRect().topLeft());
                if (tab == 0 && language == QStringLiteral("en")) {
                    place = at;
                    size = heading->font().pixelSize();
                    QVERIFY(size >= 28);
                }
                QCOMPARE(at, place);
                QCOMPARE(heading->font().pixelSize(), size);
            }
        }
    }

    void escapeFromTheSidebarClosesThePushedPage()
    {
        // Without animations a push or a close takes effect at once, and depth() can be read on
        // the next line.
        shell->navigator()->setAnimationsEnabled(false);
        auto *page = new QWidget();
        (void)shell->navigator()->push(page);
        // The tabbed content itself is the first level, so one pushed page makes two.
        QCOMPARE(shell->navigator()->depth(), 2);
        shell->tile(1)->setFocus();
        // The tile lies beside the navigator's pages, not in them, so the key has to find its way
        // to the navigator from outside.
        sendKey(shell->tile(1), Qt::Key_Escape);
        QCOMPARE(shell->navigator()->depth(), 1);
        // Nothing left to close: Escape does nothing.
        sendKey(shell->tile(1), Qt::Key_Escape);
        QCOMPARE(shell->navigator()->depth(), 1);
    }

    void aClickedTileTakesTheFocusFromAnotherTile()
    {
        shell->tile(3)->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(shell->tile(2), Qt::LeftButton);
        QCOMPARE(shell->tab(), 2);
        // If the focus stayed behind, Enter would open tile 3 again although tile 2 was the one
        // clicked.
        QVERIFY(!shell->tile(3)->hasFocus());
    }

    void leavingATabDisposesItsScreen()
    {
        QPointer<QWidget> home = shell->currentScreen();
        auto *field = new QLineEdit(home);
        field->setText(QStringLiteral("typed"));
        field->show();
        field->setFocus();
        QTest::mouseClick(shell->tile(1), Qt::LeftButton);
        // The old screen may be deleted through the event loop, so the guarded pointer is read
        // only after this call.
        settle();
        QVERIFY(!home);
        // The focus went with the field; Space plays and pauses again.
        QWidget *focus = window->focusWidget();
        QVERIFY(focus == shell || shell->isAncestorOf(focus));
        routed.clear();
        sendKey(focus, Qt::Key_Space);
        // Had the deleted field left the window without a usable focus, the transport keys would
        // be dead until the next click.
        QCOMPARE(routed.size(), 1);
        QTest::mouseClick(shell->tile(0), Qt::LeftButton);
        QVERIFY(shell->currentScreen());
        QVERIFY(!shell->currentScreen()->findChild<QLineEdit *>()); // built anew
        // Selecting the tab that shows keeps its screen.
        QPointer<QWidget> again = shell->currentScreen();
        // A click on the tab already shown must not rebuild it, or whatever the user had typed or
        // scrolled there would be lost.
        QTest::mouseClick(shell->tile(0), Qt::LeftButton);
        settle();
        QCOMPARE(shell->currentScreen(), again.data());
    }

    void crossFadeUnlessEco_data()
    {
        QTest::addColumn<bool>("ecoOn");
        QTest::newRow("eco off: 200 ms cross-fade") << false;
        QTest::newRow("eco on: instant") << true;
    }

    void crossFadeUnlessEco()
    {
        QFETCH(bool, ecoOn);
        // Set before the click, because the click is what starts the fade or skips it.
        finish(eco->setEnabled(ecoOn));
        QCOMPARE(eco->enabled(), ecoOn);
        QPointer<QWidget> old = shell->currentScreen();
        QTest::mouseClick(shell->tile(2), Qt::LeftButton);
        settle();
        QVERIFY(!old); // the old screen goes at once either way
        QVERIFY(qobject_cast<MoodScreen *>(shell->currentScreen()));
        if (ecoOn) {
            QVERIFY(!shell->isCrossFading());
            return;
        }
        QVERIFY(shell->isCrossFading());
        // The steps lie on both sides of the 200 ms: after 150 the fade still runs, and after 150
        // + 70 = 220 it is over.
        clock->advance(150);
        QVERIFY(shell->isCrossFading());
        clock->advance(70);
        QVERIFY(!shell->isCrossFading());

        // A switch during a fade starts a new one from what shows.
        QTest::mouseClick(shell->tile(3), Qt::LeftButton);
        // Leaves the first fade halfway, at 100 of 200 ms, so the next click has to deal with one
        // still in progress.
        clock->advance(100);
        QTest::mouseClick(shell->tile(4), Qt::LeftButton);
        QVERIFY(shell->isCrossFading());
        clock->advance(220);
        QVERIFY(!shell->isCrossFading());
        QVERIFY(qobject_cast<LocalMediaScreen *>(shell->currentScreen()));
    }

    void miniPlayerShowsWhileEitherPlayerHoldsSomething()
    {
        MiniPlayer *mini = shell->miniPlayer();
        // isVisibleTo() asks whether the bar would show inside the shell, so the answer does not
        // depend on the state of the window itself.
        QVERIFY(!mini->isVisibleTo(shell));
        auto text = [&](const char *name) { return mini->findChild<PlainLabel *>(QLatin1String(name))->text(); };

        // A local item: the local face; released to the cloud player: gone again.
        loadLocal();
        QVERIFY(mini->isVisibleTo(shell));
        QCOMPARE(mini->face(), MiniPlayer::Face::Local);
        QCOMPARE(text("localTitle"), QStringLiteral("Harbour Lights"));
        // Releasing empties the local player while the cloud player still holds nothing, so
        // neither has anything to show and the bar goes.
        finish(local->releaseForCloud());
        QVERIFY(!mini->isVisibleTo(shell));

        // A cloud track: the cloud face, with its title; the content keeps the rest of the height.
        finish(player->playQueue({track(7)}, QStringLiteral("Search")));
        QVERIFY(player->nowPlaying().has_value());
        QVERIFY(mini->isVisibleTo(shell));
        QCOMPARE(mini->face(), MiniPlayer::Face::Cloud);
        QCOMPARE(text("miniTitle"), QStringLiteral("Night Drive 7"));
        QCOMPARE(text("miniArtist"), QStringLiteral("Lumen"));
        settle();
        QVERIFY(mini->height() > 0);
        // Qt's bottom() is the last row inside the rectangle, so a bar that touches the lower edge
        // of a shell 800 high ends at 799.
        QCOMPARE(mini->geometry().bottom(), shell->height() - 1);
        QVERIFY(shell->currentScreen()->geometry().bottom() < mini->mapTo(shell, QPoint(0, 0)).y());

        // A shell built while a track is loaded shows it at once.
        delete shell.data();
        shell = makeShell();
        // The track was loaded before this shell existed and no change is announced afterwards, so
        // the bar has to read the player when it is built.
        QVERIFY(shell->miniPlayer()->isVisibleTo(shell));
    }

    void bridgeNavigatesAndOpensTheStudioWhileTheShellExists()
    {
        MacosDesktopBridge &bridge = MacosDesktopBridge::instance();
        // The bridge is one shared object, and its callbacks are set only while a shell exists to
        // serve them.
        QVERIFY(bridge.onNavigate);
        QVERIFY(bridge.onStudio);

        // The pairs are the tab asked for and the tab shown. Numbers out of range are drawn to the
        // nearest end, 9 to 5 and -2 to 0. Ending on 4 makes the move to 5 by the settings command
        // visible.
        const QList<QPair<int, int>> steps{{3, 3}, {9, 5}, {-2, 0}, {4, 4}};
        for (const auto &[asked, shown] : steps) {
            bridge.onNavigate(asked);
            QCOMPARE(shell->tab(), shown);
        }
        // The host's settings command goes through the same callback.
        TaskRunner settings(bridge.handle(MethodCall{QStringLiteral("settings"), {}}));
        QVERIFY(settings.wait());
        QCOMPARE(shell->tab(), 5);

        // The studio page in the browser; when that is refused, the link is
        // copied and announced.
        finish(bridge.onStudio());
        const QString link = server->baseUrl() + "/studio";
        QCOMPARE(launched, QStringList{link});
        auto *snacks = shell->navigator()->findChild<SnackBarHost *>();
        // The host may not exist before the first message, so a missing one counts as silent here
        // and in the later tests.
        QVERIFY(!snacks || !snacks->isShowing());
        launchWorks = false;
        // A known text goes in first, so finding the link afterwards proves that this call copied
        // it.
        Clipboard::setText(QStringLiteral("before"));
        finish(bridge.onStudio());
        QCOMPARE(Clipboard::text(), link);
        snacks = shell->navigator()->findChild<SnackBarHost *>();
        QVERIFY(snacks);
        QCOMPARE(snacks->currentText(), "Link copied: " + link);

        // A shell made while another exists takes the callbacks over; the
        // old one's disposal leaves them. A new shell starts at Home.
        QPointer<AppShell> second = makeShell();
        QCOMPARE(second->tab(), 0);
        delete shell.data();
        // The callbacks now belong to the second shell. If the first one cleared them without
        // checking whose they were, the menu of the host would stop working here.
        QVERIFY(bridge.onNavigate);
        bridge.onNavigate(1);
        QCOMPARE(second->tab(), 1);
        delete second.data();
        // The last owner has to clear them, or the bridge would call into a deleted shell.
        QVERIFY(!bridge.onNavigate);
        QVERIFY(!bridge.onStudio);
        shell = makeShell();
    }

    // Settings that cannot be saved: told once in a snack bar, whether saving
    // failed before the shell was there or while it runs.
    void settingsThatCannotBeSavedAreToldOnce_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("failed before the shell") << true;
        QTest::newRow("fails while the shell runs") << false;
    }

    void settingsThatCannotBeSavedAreToldOnce()
    {
        QFETCH(bool, atStart);
        const QString notice =
            QStringLiteral("Settings can’t be saved on this computer, so changes will not be kept after you quit.");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        // mkpath() creates a folder under the file's own name, so the preferences cannot write a
        // file there. This makes saving fail without touching permissions.
        if (atStart)
            QVERIFY(QDir().mkpath(file));
        Preferences prefs(file);
        Preferences::setInstance(&prefs);
        // The shell from init() was built on the environment's preferences; a new one is needed to
        // meet the instance just installed.
        delete shell.data();
        shell = makeShell();
        settle();
        auto snacks = [this]() { return shell->navigator()->findChild<SnackBarHost *>(); };
        if (!atStart) {
            QVERIFY(!snacks() || !snacks()->isShowing());
            QVERIFY(QDir().mkpath(file));
            prefs.setInt(QStringLiteral("clm_volume"), 40);
            // sync() forces the write now, so the failure has happened before the snack bar is
            // looked at.
            prefs.sync();
        }
        QVERIFY(snacks());
        QVERIFY(snacks()->isShowing());
        QCOMPARE(snacks()->currentText(), notice);

        // Once: later failing writes and a later shell say nothing more.
        snacks()->hideCurrent();
        prefs.setInt(QStringLiteral("clm_volume"), 50);
        prefs.sync();
        // The value is kept in memory even though it could not be written, so the setting still
        // works until the app quits.
        QCOMPARE(prefs.getInt(QStringLiteral("clm_volume")), std::optional<qint64>(50));
        QVERIFY(!snacks()->isShowing());
        delete shell.data();
        shell = makeShell();
        settle();
        QVERIFY(!snacks() || !snacks()->isShowing());

        // The local object is about to go out of scope, so the shared pointer is set back to the
        // environment's preferences.
        Preferences::setInstance(&env->preferences());
    }

    // A damaged preferences file: told once in a snack bar with where the
    // old file was kept, whether it was found before the shell was there or
    // while it runs.
    void damagedSettingsAreToldOnce_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("found at start") << true;
        QTest::newRow("found while the shell runs") << false;
    }

    void damagedSettingsAreToldOnce()
    {
        QFETCH(bool, atStart);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        const QString kept = file + QStringLiteral(".damaged");
        const QString notice = QStringLiteral("Your settings could not be read and were reset; the old file was kept as ") + kept;
        auto damage = [&file]() {
            // Opening for writing empties the file first, and the text stops in the middle of a
            // key, so what remains is not valid JSON.
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write("{\"clm_theme\": \"dark\", \"clm_ui_l") > 0;
        };
        // Has to exist before the preferences are constructed, because in the first row the damage
        // is met, and logged, at that point.
        LogCapture log("calimora.preferences");
        if (atStart)
            QVERIFY(damage());
        Preferences prefs(file);
        Preferences::setInstance(&prefs);
        delete shell.data();
        shell = makeShell();
        settle();
        auto snacks = [this]() { return shell->navigator()->findChild<SnackBarHost *>(); };
        if (!atStart) {
            QVERIFY(!snacks() || !snacks()->isShowing());
            // A sound file is written first and damaged behind the back of the running object, so
            // the next save is the one that comes upon it.
            prefs.setInt(QStringLiteral("clm_volume"), 40);
            prefs.sync();
            QVERIFY(damage());
            prefs.setInt(QStringLiteral("clm_volume"), 50);
            prefs.sync();
        }
        QVERIFY(snacks());
        QVERIFY(snacks()->isShowing());
        QCOMPARE(snacks()->currentText(), notice);
        QCOMPARE(log.warnings().size(), 1);
        // The notice promises that the old file was kept, so the file it names must really be
        // there.
        QVERIFY(QFileInfo(kept).isFile());

        // Once: a later shell says nothing more.
        snacks()->hideCurrent();
        delete shell.data();
        shell = makeShell();
        settle();
        QVERIFY(!snacks() || !snacks()->isShowing());

        Preferences::setInstance(&env->preferences());
    }

    // A play history that cannot be saved: told once, however many plays
    // fail to be written; the plays stay in the history.
    void historyThatCannotBeSavedIsToldOnce()
    {
        const QString notice = QStringLiteral("Your play history could not be saved, so recent plays may be lost when you quit.");
        const QString file = history->historyFile();
        QVERIFY(!file.isEmpty());
        QVERIFY(QDir().mkpath(file)); // a folder where the file goes
        auto snacks = [this]() { return shell->navigator()->findChild<SnackBarHost *>(); };
        QVERIFY(!snacks() || !snacks()->isShowing());
        LogCapture log("calimora.state");
        // finish() also checks the task's outcome, so a failed write must not turn into an error
        // for whoever records a play.
        finish(history->record(track(1)));
        QVERIFY(snacks());
        QVERIFY(snacks()->isShowing());
        QCOMPARE(snacks()->currentText(), notice);
        QCOMPARE(log.warnings().size(), 1);

        snacks()->hideCurrent();
        finish(history->record(track(2)));
        // Neither write succeeded, yet both plays are in the list: memory and file are independent
        // here.
        QCOMPARE(history->entries().size(), 2);
        QVERIFY(!snacks()->isShowing());
        // The count stays at one, so the second failure is silent in the log as well as on screen.
        QCOMPARE(log.warnings().size(), 1);
        delete shell.data();
        shell = makeShell();
        settle();
        QVERIFY(!snacks() || !snacks()->isShowing());
    }

    // A notice that comes while another is still showing is shown with it,
    // so neither goes unread.
    void noticesThatMeetAreBothShown()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        QVERIFY(QDir().mkpath(file));
        Preferences prefs(file);
        Preferences::setInstance(&prefs);
        delete shell.data();
        shell = makeShell();
        settle();
        auto *snacks = shell->navigator()->findChild<SnackBarHost *>();
        // The first notice must still be showing when the second arrives; otherwise the test would
        // see a plain replacement and not two that meet.
        QVERIFY(snacks && snacks->isShowing());
        QVERIFY(QDir().mkpath(history->historyFile()));
        finish(history->record(track(1)));
        // The notices are joined by a line break in the order they came, the settings first and
        // the history below.
        QCOMPARE(snacks->currentText(),
                 QStringLiteral("Settings can’t be saved on this computer, so changes will not be kept after you quit.\n"
                                "Your play history could not be saved, so recent plays may be lost when you quit."));
        Preferences::setInstance(&env->preferences());
    }

    void continueHereFollowsThePendingOffer()
    {
        QAbstractButton *button = shell->continueHereButton();
        QVERIFY(!button->isVisibleTo(shell));

        wave->offer(false);
        QVERIFY(button->isVisibleTo(shell));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Continue Here"));
        auto fill = [button]() {
            // Draws the button and samples one pixel 20 from the left and two above the middle, y
            // 18 in an image 40 high. The point has to fall on the background, so a change of
            // padding or label position can upset it.
            const QImage image = button->grab().toImage();
            return QColor(image.pixel(20, image.height() / 2 - 2));
        };
        QCOMPARE(fill(), QColor::fromRgba(0xFF2563EB)); // the "bright" accent

        // The button is already showing, so this checks that label and colour follow a changed
        // offer and not just a new one.
        wave->offer(true);
        QCOMPARE(button->text(), QStringLiteral("Continue Here · nearby"));
        QCOMPARE(fill(), QColor::fromRgba(0xFF1A3D32));

        // Two quick presses start one claim; the button is disabled meanwhile.
        QTest::mouseClick(button, Qt::LeftButton);
        // The claim is now held at the gate, which keeps the busy state in place for as long as
        // the next checks need it.
        QCOMPARE(wave->claims, 1);
        QVERIFY(wave->busy());
        QVERIFY(!button->isEnabled());
        // Qt does not deliver a click to a disabled button, so the count of claims stays at one.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(wave->claims, 1);

        // The claim ends and takes the offer with it.
        wave->gate.complete();
        // The waiting claim may resume only through the event loop, so its end is polled for and
        // not read at once. Once busy() is false, the offer has been removed and the button hidden
        // by the same notification.
        QTRY_VERIFY(!wave->busy());
        QVERIFY(!button->isVisibleTo(shell));
    }
};

QTEST_MAIN(AppShellTest)
#include "test_app_shell.moc"
