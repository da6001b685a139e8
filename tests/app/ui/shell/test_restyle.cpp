/*
 * Takes hold of live widgets, changes the settings under them and checks that the same objects
 * remain, with new texts and colours. init() prepares preferences, clock and server, each test
 * then calls mount() to register replies and show the app, and cleanup() takes everything down in
 * a fixed order. Restyle::generation() counts the announced changes, while builds() has to stay at
 * 1. Countdowns and transitions follow the manual clock and move when a test advances it; server
 * replies are awaited in real time.
 */
#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "domain/theme/clm_palette.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "scripted_media_engine.h"
#include "startup_rig.h"
#include "state/eco_state.h"
#include "state/local_enrichment_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "state/theme_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/account/auth_gate.h"
#include "ui/account/country_sheet.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/platform_themes.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/profile_screen.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/calimora_music_app.h"
#include "ui/shell/updater_host.h"
#include "ui/widgets/busy_button.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// The flag also picks the detected country: true gives "CN", which suits the phone number typed in
// the SMS test, and false gives "US".
QJsonObject signupMeta(bool sms)
{
    const QJsonArray countries{QJsonObject{{"code", "CN"}, {"name", "China"}},
                               QJsonObject{{"code", "US"}, {"name", "United States"}}};
    return QJsonObject{{"share_pack", "intl"}, {"countries", countries}, {"detected_country", sms ? "CN" : "US"},
                       {"genres", QJsonArray{}}, {"sms_enabled", sms}, {"auth_mode", "email"}};
}

// Colours are read from the widget's palette and not from pixels, so nothing has to be painted
// before a check.
QColor windowColor(const QWidget *widget) { return widget->palette().color(QPalette::Window); }
QColor textColor(const QWidget *widget) { return widget->palette().color(QPalette::WindowText); }
} // namespace

// The whole app root against the fake backend: a change of language, palette
// or eco mode leaves every view, and what the user did in it, where it was.
class RestyleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<QObject> owner; // the start-up objects
    std::unique_ptr<QWidget> window;
    // The window owns the app, so this pointer turns null by itself when cleanup() resets the
    // window.
    QPointer<CalimoraMusicApp> app;

    // Goes through the UpdaterHost, which holds the shell. The result is null if either object is
    // of another type; mount() has to run first.
    AppShell *shell() const
    {
        auto *host = qobject_cast<UpdaterHost *>(app->home());
        return host ? qobject_cast<AppShell *>(host->shell()) : nullptr;
    }
    // Reads from the scope of the mounted app, so a test changes the very state objects its
    // widgets listen to.
    template<typename T>
    T *stateOf() const { return app->scope()->read<T>(); }

    // Runs a task to its end, turning the manual clock for its waits.
    template<typename T>
    bool finish(QCoro::Task<T> task)
    {
        TaskRunner<T> run(std::move(task));
        // At most 200 rounds, which is 2000 ms on the manual clock, each with a short real wait
        // for the event loop. The turns also move a running countdown, so a slow task can change
        // values that a test compares later.
        for (int i = 0; i < 200 && !run.finished(); ++i) {
            clock->advance(10);
            run.wait(5);
        }
        // Running out of rounds and ending with an error both give false.
        return run.finished() && !run.outcome().error;
    }

    // Called by the tests and not by init(), because the replies depend on sms and have to be in
    // place before the app sends its first request.
    void mount(bool sms)
    {
        server->on("GET", "/api/auth/signup-meta", FakeResponse::json(signupMeta(sms)));
        server->on("GET", "/api/auth/region", FakeResponse::json(QJsonObject{{"share_pack", "intl"}}));
        server->on("POST", "/api/auth/sms/send", FakeResponse::json(QJsonObject{{"ok", true}}));
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-demo"}}));
        // The account carries "winter" while the stored preference is "bright", so signing in by
        // itself brings a palette change.
        server->on("GET", "/api/auth/me",
                   FakeResponse::json(QJsonObject{{"username", "demo"}, {"display_name", "Demo Listener"}, {"ui_theme", "winter"}}));
        server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{}}}));

        // The start-up objects get an owner apart from the window, which lets cleanup() delete the
        // widgets first and the states behind them afterwards.
        owner = std::make_unique<QObject>();
        StartupObjects o = fakeStartupObjects(server->baseUrl(), owner.get());

        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        app = new CalimoraMusicApp(o, window.get());
        layout->addWidget(app);
        window->resize(1100, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        clock->flush();
    }

    // The Profile tab with its form loaded.
    AuthGate *openProfile()
    {
        shell()->selectTab(AppShell::kProfileTab);
        auto *profile = qobject_cast<ProfileScreen *>(shell()->currentScreen());
        if (!profile || !profile->gate())
            return nullptr;
        AuthGate *gate = profile->gate();
        // The form data comes over a real socket, so this waits in real time, up to 5 seconds.
        if (!QTest::qWaitFor([gate]() { return gate->metaLoaded(); }, 5000))
            return nullptr;
        return gate;
    }

    // Language, palette and eco mode all change.
    void switchEverything(const QString &language, const QString &palette)
    {
        // Three settings change, so the count has to rise by exactly 3: one announcement per
        // setting, none doubled or lost. The callers' language and palette therefore differ from
        // the current ones.
        const int before = Restyle::generation();
        QVERIFY(finish(stateOf<LocaleState>()->setCode(language)));
        QVERIFY(finish(stateOf<ThemeState>()->setTheme(palette)));
        // Eco mode is flipped from its current value, so a second call would turn it back.
        QVERIFY(finish(stateOf<EcoState>()->setEnabled(!stateOf<EcoState>()->enabled())));
        QCOMPARE(Restyle::generation(), before + 3);
        // Widgets handed to deleteLater() during the switch are destroyed here. Without this, a
        // guarded pointer to a replaced widget would still look alive in the checks that follow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock->flush();
    }

private Q_SLOTS:
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        // Both are written before the app starts, so every test begins in English and bright, and
        // "fr", "dark" and "winter" are real changes.
        env->preferences().setString("clm_ui_lang", "en");
        env->preferences().setString("clm_theme", "bright");
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        // Reports success without opening a browser.
        setExternalUrlLauncher([](const QString &) { return true; });
    }

    void cleanup()
    {
        // The widgets go first, while the states, server and clock they use still exist; the rest
        // follows in the reverse of the order of creation.
        window.reset();
        // Openers of routes that went with the window get their null result.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        owner.reset();
        server.reset();
        clock.reset();
        env.reset();
        setExternalUrlLauncher({});
        // The colours are static and shared by the whole run, and the tests end in dark or winter,
        // so the starting palette is bound again.
        ClmColors::bind("bright");
    }

    void typedTextSheetsPagesAndCountdownsSurviveASwitch()
    {
        mount(true);
        AppShell *s = shell();
        QVERIFY(s);
        AuthGate *gate = openProfile();
        QVERIFY(gate);
        // Guarded pointers, since a plain one could not tell a kept widget from a deleted one.
        QPointer<AuthGate> keptGate = gate;
        QPointer<QWidget> profile = s->currentScreen();
        QVERIFY(gate->usePhone());

        // Typed text, and a code asked for: the countdown runs.
        auto *phone = gate->findChild<QLineEdit *>("phone");
        QVERIFY(phone);
        phone->setText("138 0013 8000");
        auto *send = gate->findChild<BusyButton *>("sendSms");
        send->click();
        // The request is answered in real time, but the count then stands at 60 until the clock is
        // advanced by hand.
        QTRY_COMPARE(gate->smsCooldown(), 60);
        clock->advance(1000);
        QCOMPARE(gate->smsCooldown(), 59);

        // A page on the shell's navigator, with its own typed text, and the
        // country sheet over it.
        QPointer<Navigator> navigator = s->navigator();
        auto *page = new QWidget();
        auto *pageField = new QLineEdit(page);
        pageField->setObjectName("pageField");
        pageField->setText("kept on the page");
        (void)navigator->push(page);
        // The extra 20 ms put the clock past the end of the transition, so the page has fully
        // arrived.
        clock->advance(Navigator::kTransitionMs + 20);
        QPointer<QWidget> keptPage = page;
        // Taken with the page but without the sheet, which is why depth + 1 is expected after the
        // switch.
        const int depth = navigator->depth();
        gate->openCountryPicker();
        QPointer<CountrySheet> sheet;
        // The sheet opens some time after the call, so the lookup is repeated. The inner
        // parentheses make the assignment itself the tested value.
        QTRY_VERIFY((sheet = window->findChild<CountrySheet *>()));
        QPointer<BottomSheet> bottom = BottomSheet::of(sheet);
        QVERIFY(bottom && bottom->isOpen());
        // Compared again after the switch, when the static colour has taken its dark value, which
        // shows that the open sheet follows it.
        QCOMPARE(bottom->background(), ClmColors::elevated);
        // The form is scrolled down a little.
        auto *scroll = profile->findChild<QScrollArea *>();
        // The form must be taller than the view, or the scroll position would be 0 before and
        // after and prove nothing. Half way down, a jump to either end would show.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        const int scrolled = scroll->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        QVERIFY(!stateOf<EcoState>()->enabled());

        switchEverything("fr", "dark");

        // Nothing was built again.
        QCOMPARE(app->builds(), 1);
        QCOMPARE(shell(), s);
        QCOMPARE(s->tab(), AppShell::kProfileTab);
        QCOMPARE(s->currentScreen(), profile.data());
        QVERIFY(keptGate);
        QCOMPARE(qobject_cast<ProfileScreen *>(profile)->gate(), keptGate.data());
        // phone and pageField are plain pointers, read after the checks that their gate and page
        // still exist.
        QCOMPARE(phone->text(), "138 0013 8000");
        QVERIFY(keptPage);
        QCOMPARE(pageField->text(), "kept on the page");
        QVERIFY(sheet);
        QVERIFY(bottom && bottom->isOpen());
        QCOMPARE(navigator->depth(), depth + 1); // the page and the sheet
        QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);

        // In the new language ...
        const AppStrings fr(QStringLiteral("fr"));
        QCOMPARE(s->tile(0)->text(), fr.t("nav.home"));
        QCOMPARE(s->tile(-1)->text(), fr.t("nav.tonemill"));
        QCOMPARE(profile->findChild<QLabel *>("profileTitle")->text(), fr.t("profile.title"));
        QCOMPARE(gate->findChild<BusyButton *>("continueButton")->text(), fr.t("common.continue"));
        // ... and the new colours.
        QCOMPARE(ClmColors::accent, QColor::fromRgba(paletteById("dark").accent));
        const PlatformTheme dark = PlatformThemes::macos(paletteById("dark"));
        QCOMPARE(windowColor(s->findChild<QWidget *>("sidebar")), dark.canvas);
        QCOMPARE(windowColor(s->findChild<QWidget *>("shellContent")), ClmColors::bg);
        QCOMPARE(textColor(profile->findChild<QLabel *>("profileTitle")), ClmColors::fg);
        QCOMPARE(bottom->background(), ClmColors::elevated);

        // The countdown went on from where it was.
        QCOMPARE(gate->smsCooldown(), 59);
        clock->advance(1000);
        QCOMPARE(gate->smsCooldown(), 58);
        QCOMPARE(send->text(), "58s");

        // The navigator taken before the switch still pushes and pops.
        QVERIFY(navigator);
        bottom->close();
        // From here the page is on top again, so before counts the root and the page, without the
        // sheet.
        QTRY_VERIFY(!sheet);
        const int before = navigator->depth();
        (void)navigator->push(new QWidget());
        QCOMPARE(navigator->depth(), before + 1);
        QVERIFY(navigator->pop());
        // The first pop removes the new widget and the second the kept page, which gives before -
        // 1. The depth drops at once, before the transition has run.
        QVERIFY(navigator->pop());
        QCOMPARE(navigator->depth(), before - 1);
        // A popped page lives until its transition ends and its deferred deletion is delivered, so
        // both steps come before keptPage is expected to be null.
        clock->advance(Navigator::kTransitionMs + 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!keptPage);
        QCOMPARE(navigator->currentPage()->objectName(), "shellBody");

        // Eco mode is on now: tabs switch without the cross-fade.
        QVERIFY(stateOf<EcoState>()->enabled());
        // Tab 1 is not the Profile tab, so this is a real change that would otherwise fade.
        s->selectTab(1);
        QVERIFY(!s->isCrossFading());
    }

    void signedInShowsForAnAccountWithAnotherPalette()
    {
        mount(false);
        AppShell *s = shell();
        QVERIFY(s);
        QPointer<Navigator> navigator = s->navigator();
        AuthGate *gate = openProfile();
        QVERIFY(gate);
        QCOMPARE(stateOf<ThemeState>()->uiTheme(), "bright");
        // Taken before the sign-in, so the rise of 1 below belongs to the account's palette alone.
        const int announced = Restyle::generation();

        gate->findChild<QLineEdit *>("loginId")->setText("demo");
        gate->findChild<QLineEdit *>("password")->setText("demo-password-1");
        gate->submit();
        auto *profile = qobject_cast<ProfileScreen *>(s->currentScreen());
        QTRY_VERIFY(profile->accountHeader());
        // The account's own palette came with the sign-in, the view stayed,
        // and the message shows.
        QTRY_COMPARE(stateOf<ThemeState>()->uiTheme(), "winter");
        QCOMPARE(Restyle::generation(), announced + 1);
        QCOMPARE(ClmColors::accent, QColor::fromRgba(paletteById("winter").accent));
        QCOMPARE(app->builds(), 1);
        QCOMPARE(shell(), s);
        // The old look fades out over 200 ms.
        QPointer<QWidget> fading = app->fadingLook();
        // However long the waits above took, the manual clock stood still, so the fade cannot have
        // ended yet.
        QVERIFY(fading);
        clock->advance(CalimoraMusicApp::kThemeAnimationMs / 2);
        QVERIFY(fading);
        // The first half leaves the clock at 100 ms with the old look present; this adds 120, and
        // 220 is past the 200 ms of the fade.
        clock->advance(CalimoraMusicApp::kThemeAnimationMs / 2 + 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!fading);
        auto *snacks = navigator->findChild<SnackBarHost *>();
        QTRY_VERIFY(snacks && snacks->isShowing());
        QCOMPARE(snacks->currentText(), "Signed in");

        // The signed-in view re-labels in place.
        QPointer<QWidget> account = profile->accountHeader();
        QVERIFY(finish(stateOf<LocaleState>()->setCode("fr")));
        QCoreApplication::processEvents();
        // The header has to be the same object, so the language change altered its labels without
        // replacing it.
        QCOMPARE(profile->accountHeader(), account.data());
        QCOMPARE(profile->findChild<QLabel *>("platformLine")->text(), AppStrings("fr").t("profile.platform_macos"));
        QCOMPARE(textColor(profile->findChild<QLabel *>("accountName")), ClmColors::fg);

        // The navigator held since before the sign-in still works.
        QVERIFY(navigator);
        const int depth = navigator->depth();
        (void)navigator->push(new QWidget());
        QCOMPARE(navigator->depth(), depth + 1);
        QVERIFY(navigator->pop());
        // The depth is back as soon as pop() returns, with no turn of the clock.
        QCOMPARE(navigator->depth(), depth);
    }
};

QTEST_MAIN(RestyleTest)
#include "test_restyle.moc"
