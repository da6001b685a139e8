// The listening tools are reached from the Profile tab.
#include "../player_ui_fixture.h"
#include "fake_audio_session.h"
#include "platform/fire_and_forget.h"
#include "state/audio_effects_state.h"
#include "state/auth_state.h"
#include "state/bluetooth_audio_state.h"
#include "state/session_state.h"
#include "state/sleep_wake_state.h"
#include "ui/listening/car_mode_screen.h"
#include "ui/listening/karaoke_stem_screen.h"
#include "ui/listening/sleep_wake_screen.h"
#include "ui/profile/profile_screen.h"
#include "ui/widgets/busy_button.h"

#include <QtTest>

// Runs one check per row of a table: a fresh ProfileScreen is pushed, an entry is clicked, and the
// class name of the page on top is compared with the row. The fixture is set up again around every
// row, so no page or state carries over from one entry to the next.
class ProfileListeningEntriesTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // The scope is handed raw pointers to these states, so ownership stays here and cleanup() has
    // to release them by hand.
    std::unique_ptr<AuthState> auth;
    std::unique_ptr<SessionState> session;
    std::unique_ptr<BluetoothAudioState> route;
    std::unique_ptr<AudioEffectsState> effects;
    std::unique_ptr<SleepWakeState> alarm;

private Q_SLOTS:
    void init()
    {
        f.setUp();
        auth = std::make_unique<AuthState>(f.api.get());
        // Takes the auth pointer, so auth must be built first and must outlive the session.
        session = std::make_unique<SessionState>(f.api.get(), f.player.get(), auth.get());
        // The route asks this factory for its audio session, which here makes a fake in place of a
        // platform one.
        route = std::make_unique<BluetoothAudioState>(f.player.get(), f.local.get(),
                                                      []() -> std::unique_ptr<AudioSession> { return std::make_unique<FakeAudioSession>(); });
        effects = std::make_unique<AudioEffectsState>(f.player.get(), f.local.get());
        alarm = std::make_unique<SleepWakeState>(f.player.get());
        // The states are provided before a test pushes its page, so that the page and those opened
        // from it find them in the scope.
        f.scope->provide<AuthState>(auth.get());
        f.scope->provide<SessionState>(session.get());
        f.scope->provide<BluetoothAudioState>(route.get());
        f.scope->provide<AudioEffectsState>(effects.get());
        f.scope->provide<SleepWakeState>(alarm.get());
    }

    void cleanup()
    {
        // The navigator goes first, while the states its pages may still use are alive. The states
        // then go in reverse order of construction, so the session is gone before the auth it
        // points to.
        f.nav.reset();
        f.settle();
        alarm.reset();
        effects.reset();
        route.reset();
        session.reset();
        auth.reset();
        f.tearDown();
    }

    void eachEntryOpensItsPage_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("page");
        QTest::newRow("car mode") << "carModeEntry" << "Car Mode" << "CarModeScreen";
        QTest::newRow("sleep and wake") << "sleepWakeEntry" << "Sleep & Wake" << "SleepWakeScreen";
        QTest::newRow("karaoke") << "karaokeEntry" << "Stem Karaoke" << "KaraokeStemScreen";
        QTest::newRow("calibration") << "calibrateEntry" << "Listening calibrate" << "ListeningCalibrateScreen";
        QTest::newRow("effects") << "effectsEntry" << "Live Effects" << "AudioEffectsScreen";
        QTest::newRow("eco") << "ecoEntry" << "Eco-Streaming" << "EcoScreen";
        QTest::newRow("history") << "historyEntry" << "History" << "HistoryScreen";
    }

    void eachEntryOpensItsPage()
    {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QString, page);
        auto *profile = new ProfileScreen();
        fireAndForget(f.nav->push(profile));
        f.settle();
        // The lookup needs both the type and the object name to match and gives null otherwise,
        // which the next check tests before it uses the pointer.
        auto *button = profile->findChild<BusyButton *>(entry);
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), text);
        button->click();
        f.settle();
        QWidget *shown = f.nav->currentPage();
        QVERIFY(shown);
        // The meta-object gives the exact class of the page, so a base or derived class would not
        // match. Comparing by name also spares an include for each page.
        QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), page);
        QVERIFY(f.nav->pop());
        f.settle();
        // Comparing pointers shows that going back reveals the same ProfileScreen and not a new
        // one.
        QCOMPARE(f.nav->currentPage(), profile);
    }
};

QTEST_MAIN(ProfileListeningEntriesTest)
#include "test_profile_listening_entries.moc"
