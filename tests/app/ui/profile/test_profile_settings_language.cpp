// A language chosen in the Profile tab's picker reaches the whole app at once:
// the app root against the fake backend.
#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "scripted_media_engine.h"
#include "startup_rig.h"
#include "state/local_enrichment_state.h"
#include "state/local_library_state.h"
#include "state/auth_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "test_environment.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/profile/profile_screen.h"
#include "ui/profile/profile_settings.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/calimora_music_app.h"
#include "ui/shell/updater_host.h"
#include "ui/widgets/picker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

// Builds the real app root on fake startup objects, signs in, and picks Chinese in the profile's
// own picker. It then checks that the shell and the open profile change their texts in place. A
// manual clock and a local fake server drive the startup, so the test moves both forward before it
// touches the account.
class ProfileSettingsLanguageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<QObject> owner;
    std::unique_ptr<QWidget> window;
    // The window owns the app as a child widget; this pointer just watches it and turns null when
    // the window is destroyed.
    QPointer<CalimoraMusicApp> app;

    AppShell *shell() const
    {
        // The shell sits inside an updater host. Null comes back if either layer is not of the
        // expected type, so the caller checks the result first.
        auto *host = qobject_cast<UpdaterHost *>(app->home());
        return host ? qobject_cast<AppShell *>(host->shell()) : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        // Written before the app is built, so it starts in English and the titles compared before
        // the switch are known.
        env->preferences().setString("clm_ui_lang", "en");
        env->preferences().setString("clm_theme", "bright");
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        // Zero means the server did not start. It has to be running before its base URL is handed
        // to the startup objects below.
        QVERIFY(server->start() != 0);
        // Gives requests with no reply of their own an empty JSON object, so startup calls do not
        // need to be listed one by one.
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(QJsonObject{}); });
        // Reports links as opened without starting a browser.
        setExternalUrlLauncher([](const QString &) { return true; });

        owner = std::make_unique<QObject>();
        StartupObjects o = fakeStartupObjects(server->baseUrl(), owner.get());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        app = new CalimoraMusicApp(o, window.get());
        layout->addWidget(app);
        window->resize(1100, 700);
        window->show();
        // Waits until the window is really on screen, then runs the work the startup has put on
        // the manual clock.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        clock->flush();
    }

    void cleanup()
    {
        // Takes the app down first, and the two lines after it carry out pending deletions while
        // the startup objects, server and clock still exist.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        owner.reset();
        server.reset();
        clock.reset();
        env.reset();
        // The launcher and the palette are set for the whole process, so both are put back for the
        // next user.
        setExternalUrlLauncher({});
        ClmColors::bind("bright");
    }

    void choosingChineseRelabelsTheProfileAndTheShell()
    {
        AppShell *s = shell();
        QVERIFY(s);
        // Signed in once the account has settled: the Profile tab then shows
        // the language picker.
        AuthState *auth = app->scope()->read<AuthState>();
        // Twenty rounds move the manual clock by 20 x 50 = 1000 ms and wait at least 20 x 10 = 200
        // ms of real time. Alternating them lets replies arrive between steps, so timers started
        // by a reply run as well.
        for (int i = 0; i < 20; ++i) {
            clock->advance(50);
            QTest::qWait(10);
        }
        // Set after the loop, so that the startup's own handling of the account cannot undo it.
        app->objects().api->setToken(QStringLiteral("tok-demo"));
        QVERIFY(auth->signedIn());
        s->selectTab(AppShell::kProfileTab);
        QPointer<ProfileScreen> profile = qobject_cast<ProfileScreen *>(s->currentScreen());
        QVERIFY(profile);
        // The header shows that the profile has taken its signed-in form, which is the one holding
        // the picker.
        QTRY_VERIFY(profile->accountHeader());
        auto *picker = profile->findChild<UiLanguagePicker *>();
        QVERIFY(picker);
        // Kept so that the same tile can be compared after the switch.
        ProfileTile *history = profile->tile(QStringLiteral("historyEntry"));
        QVERIFY(history);
        QCOMPARE(history->title(), QStringLiteral("Play history"));
        QCOMPARE(s->tile(0)->text(), QStringLiteral("Home"));

        Picker *box = picker->picker();
        QCOMPARE(box->itemText(1), QStringLiteral("中文"));
        Q_EMIT box->activated(1);
        // Expected texts come from the string table, so the test checks that the language is
        // applied and not how it is worded.
        const AppStrings zh(QStringLiteral("zh"));
        // Waits for the first label to change; the checks after it do not wait, so the whole app
        // must have switched by then.
        QTRY_COMPARE(s->tile(0)->text(), zh.t(QStringLiteral("nav.home")));
        QCOMPARE(s->tile(AppShell::kProfileTab)->text(), zh.t(QStringLiteral("nav.profile")));
        // The same screen, its tiles and texts in Chinese.
        QCOMPARE(s->currentScreen(), profile.data());
        // The same pointer as before: tiles are relabelled and not rebuilt, so pointers held to
        // them stay good across a language switch.
        QCOMPARE(profile->tile(QStringLiteral("historyEntry")), history);
        QCOMPARE(history->title(), zh.t(QStringLiteral("profile.history")));
        QCOMPARE(profile->tile(QStringLiteral("ecoEntry"))->subtitle(), zh.t(QStringLiteral("profile.eco_sub")));
        // A tile with fixed text keeps its English title in Chinese too.
        QCOMPARE(profile->tile(QStringLiteral("mediaToolsEntry"))->title(), QStringLiteral("Media tools"));
        QCOMPARE(box->currentText(), QStringLiteral("中文"));
        QCOMPARE(picker->findChild<QLabel *>()->text(), zh.t(QStringLiteral("profile.ui_lang")));
        QCOMPARE(profile->findChild<QAbstractButton *>(QStringLiteral("signOutButton"))->text(),
                 zh.t(QStringLiteral("profile.sign_out")));
        // The choice is also stored under the key that set the starting language in init().
        QCOMPARE(env->preferences().getString("clm_ui_lang").value_or(QString()), QStringLiteral("zh"));
    }
};

QTEST_MAIN(ProfileSettingsLanguageTest)
#include "test_profile_settings_language.moc"
