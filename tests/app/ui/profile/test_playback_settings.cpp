/*
 * Drives the playback settings page through real clicks and key presses and checks what reaches
 * the hotkey service, the preferences and the local player. The chrome is a singleton set up once
 * for the class, while the fixture, the fake service and the page are renewed before each test. An
 * edit lives first in the page's own assignments; Save or Reset then carries it to the preferences
 * and the service, so the tests look at these places separately. The fake answers the
 * registrations and supplies the refusal text that the page shows in its snack bar.
 */
#include "../player_ui_fixture.h"
#include "domain/desktop/desktop_chrome.h"
#include "domain/desktop/desktop_hotkey_prefs.h"
#include "platform/engine.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/profile/desktop_playback_screen.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QtTest>

namespace {
// Records what is registered; refuses the labels it is told to refuse.
class FakeHotkeyService : public GlobalHotkeyService {
public:
    // Matched as whole strings against DesktopHotkeyPrefs::label(), so an entry must be spelled
    // with the same symbols in the same order.
    QStringList refused;
    QStringList registered; // labels, in registration order
    int unregisterCalls = 0;

    QString name() const override { return QStringLiteral("fake"); }
    // Clearing the list means `registered` shows what was registered since the last call, not a
    // history across saves.
    QCoro::Task<> unregisterAll() override
    {
        ++unregisterCalls;
        registered.clear();
        co_return;
    }
    // The handler is dropped, so no hotkey can fire here. A refused label is left out of
    // `registered`, and its failure text ends up in the message that saveStoresAndRegisters
    // expects.
    QCoro::Task<HotkeyRegistration> registerHotkey(Hotkey hotkey, Handler) override
    {
        const QString label = DesktopHotkeyPrefs::label(hotkey);
        if (refused.contains(label))
            co_return HotkeyRegistration::failure(label + " is already taken by another application");
        registered.append(label);
        co_return HotkeyRegistration::success();
    }
};

// Stands in for the three callbacks of DesktopChrome::init() and finishes at once.
QCoro::Task<> nothing() { co_return; }

// In row order, which is also the order of registration: the same list is compared with lines()
// and with the service's labels. The second entry belongs to "next", the third to "previous" and
// the last to "mini".
const QStringList kDefaults{"⌃⌘Space", "⌃⌘N", "⌃⌘P", "⌃⌘M", "⌃⌘S"};

// Builds the expected text with the same label function the page uses. The key must be one that
// HotkeyKeys::fromQtKey() knows, as the result is dereferenced unchecked.
QString labelOf(int qtKey, QList<HotkeyModifier> modifiers)
{
    return DesktopHotkeyPrefs::label(Hotkey::make(HotkeyKey::logical(*HotkeyKeys::fromQtKey(qtKey)), modifiers));
}
} // namespace

class PlaybackSettingsTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<QMainWindow> window;
    // Borrowed: the chrome is given the ownership in useService(), which also points this at the
    // new fake.
    FakeHotkeyService *service = nullptr;
    // Turns null when the page is deleted, which leavingWithoutSaveChangesNothing relies on.
    QPointer<DesktopPlaybackScreen> screen;

    HotkeyRow *row(const QString &action) { return screen->findChild<HotkeyRow *>("hotkeyRow_" + action); }
    // The default type suits whatever gets clicked or checked; labels and plain widgets need their
    // type named.
    template<typename T = QAbstractButton>
    T *child(const char *name) { return screen->findChild<T *>(QString::fromLatin1(name)); }
    QStringList lines()
    {
        QStringList out;
        for (const auto &[action, label] : DesktopPlaybackScreen::actionLabels())
            out.append(row(action)->line());
        return out;
    }
    // Reads the page's pending assignment, which may differ from what is stored or registered. The
    // action must have a hotkey, as the value is dereferenced.
    QString label(const QString &action) { return DesktopHotkeyPrefs::label(*screen->assignments().value(action)); }
    // Empty when no snack bar is showing, so comparing with an empty string checks that there was
    // no message.
    QString snack() { return SnackBarHost::of(screen)->isShowing() ? SnackBarHost::of(screen)->currentText() : QString(); }
    void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target, Qt::Key(key), modifiers);
        f.settle();
    }
    // The raw pointer is taken before the move, since the unique_ptr is null afterwards. A new
    // fake also starts its counter at zero.
    void useService(QStringList refused = {})
    {
        auto fake = std::make_unique<FakeHotkeyService>();
        fake->refused = refused;
        service = fake.get();
        DesktopChrome::instance().setHotkeyService(std::move(fake));
    }

private Q_SLOTS:
    void initTestCase()
    {
        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        engine->setWindow(window.get());
        // The fake goes in before the chrome is initialised, so that start-up does not work with a
        // real system-wide service.
        useService();
        TaskRunner init(DesktopChrome::instance().init(engine.get(), nothing, nothing, nothing));
        // Finishing and succeeding are checked apart: wait() can end well for a task that ended in
        // an error.
        QVERIFY(init.wait());
        QVERIFY(!init.outcome().error);
    }

    // Qt Test runs this before each test function and again for each data row. The fixture comes
    // first because it provides the navigator the page is pushed on.
    void init()
    {
        f.setUp();
        useService();
        screen = new DesktopPlaybackScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
        // The tests read the rows straight away, so the page must have finished loading here.
        QVERIFY(screen && !screen->loading());
    }
    void cleanup()
    {
        f.tearDown();
    }

    // With nothing saved the rows show the defaults. One row records at a time: starting "show"
    // puts "next" back to its old label.
    void showsTheStoredHotkeys()
    {
        QCOMPARE(lines(), kDefaults);
        QCOMPARE(child<QLabel>("hotkeyHint")->text(), "Tap a row, then press a modifier + key (Esc cancels).");
        row("next")->click();
        QCOMPARE(screen->recording(), "next");
        QCOMPARE(row("next")->line(), "Press shortcut…");
        QCOMPARE(child<QLabel>("hotkeyHint")->text(), "Recording “Next”…");
        row("show")->click(); // the other row stops
        QCOMPARE(screen->recording(), "show");
        QCOMPARE(row("next")->line(), "⌃⌘N");
    }

    void recordsAKeyWithModifiers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("stored"); // the modifiers, in their order
        QTest::newRow("control alt K") << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::AltModifier) << "⌃⌥K"
                                       << QStringList{"control", "alt"};
        // The flags carry no order of their own, so the recorder has to produce meta, control,
        // alt, shift by itself.
        QTest::newRow("all four, in order") << int(Qt::Key_K)
                                            << int(Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)
                                            << labelOf(Qt::Key_K, {HotkeyModifier::meta, HotkeyModifier::control,
                                                                   HotkeyModifier::alt, HotkeyModifier::shift})
                                            << QStringList{"meta", "control", "alt", "shift"};
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::ControlModifier) << labelOf(Qt::Key_Space, {HotkeyModifier::control})
                               << QStringList{"control"};
        QTest::newRow("enter") << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier)
                               << labelOf(Qt::Key_Return, {HotkeyModifier::control, HotkeyModifier::shift})
                               << QStringList{"control", "shift"};
    }
    // The key is sent to the Save button and not to the row, so this passes only if the page
    // catches keys while another of its widgets has the focus.
    void recordsAKeyWithModifiers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        QFETCH(QStringList, stored);
        // Compared again at the end to show that recording alone does not touch the service.
        const int unregisters = service->unregisterCalls;
        row("next")->click();
        // The Save button has the focus: Space and Enter are recorded, not pressed.
        auto *save = child("saveButton");
        save->setFocus();
        press(save, key, Qt::KeyboardModifiers(modifiers));
        // An empty action name means that no row is recording.
        QCOMPARE(screen->recording(), QString());
        QCOMPARE(label("next"), expected);
        QCOMPARE(row("next")->line(), expected);
        const Hotkey recorded = *screen->assignments().value("next");
        QStringList held;
        for (HotkeyModifier m : recorded.modifiers)
            held.append(HotkeyKeys::modifierName(m));
        QCOMPARE(held, stored);
        QCOMPARE(recorded.scope, HotkeyScope::system);
        QCOMPARE(label("previous"), "⌃⌘P");
        // Until Save, the new key exists in the page's assignments alone: nothing is stored,
        // registered or announced.
        QVERIFY(!Preferences::instance().contains(DesktopHotkeyPrefs::kKey));
        QCOMPARE(service->unregisterCalls, unregisters);
        QCOMPARE(snack(), QString());
    }

    void aKeyAloneKeepsRecordingAndEscapeCancels()
    {
        row("next")->click();
        // A plain key, two lone modifiers and Space all lack a modifier-plus-key pair, so the
        // recording must outlast the four of them.
        for (int key : {int(Qt::Key_K), int(Qt::Key_Control), int(Qt::Key_Shift), int(Qt::Key_Space)})
            press(row("next"), key);
        QCOMPARE(screen->recording(), "next");
        press(row("next"), Qt::Key_Escape);
        QCOMPARE(screen->recording(), QString());
        QCOMPARE(label("next"), "⌃⌘N");
        QCOMPARE(f.nav->currentPage(), screen.data()); // Escape only cancelled
        press(row("next"), Qt::Key_Escape);             // now it closes the page
        // The longer wait gives the page time to leave before the current page is compared.
        f.settle(500);
        QVERIFY(f.nav->currentPage() != screen.data());
    }

    void enterOnARowStartsRecording()
    {
        row("previous")->setFocus();
        press(row("previous"), Qt::Key_Return);
        QCOMPARE(screen->recording(), "previous");
    }

    // A recorded but unsaved key goes away with the page. The registered list is copied first,
    // because the fake changes its own list in place.
    void leavingWithoutSaveChangesNothing()
    {
        const int unregisters = service->unregisterCalls;
        const QStringList registered = service->registered;
        row("next")->click();
        press(row("next"), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(label("next"), "⌃⌥K");
        QVERIFY(f.nav->pop());
        f.settle(500);
        QVERIFY(!screen);
        QVERIFY(!Preferences::instance().contains(DesktopHotkeyPrefs::kKey));
        QCOMPARE(service->unregisterCalls, unregisters);
        QCOMPARE(service->registered, registered);
    }

    void saveStoresAndRegisters_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QString>("message");
        QTest::newRow("all registered") << QStringList() << QStringList{"⌃⌘Space", "⌃⌥K", "⌃⌘P", "⌃⌘M", "⌃⌘S"}
                                        << "Shortcuts saved";
        QTest::newRow("the last refused") << QStringList{"⌃⌘S"} << QStringList{"⌃⌘Space", "⌃⌥K", "⌃⌘P", "⌃⌘M"}
                                          << "Could not register: Mini player (macOS) (⌃⌘S is already taken by another application)";
        // Registration stops at the first refusal. The first label succeeds, "next" is refused,
        // and the three actions after it are not tried, so they are listed without a reason.
        QTest::newRow("next refused") << QStringList{"⌃⌥K"} << QStringList{"⌃⌘Space"}
                                      << "Could not register: Next (⌃⌥K is already taken by another application), Previous, "
                                         "Show window, Mini player (macOS)";
    }
    void saveStoresAndRegisters()
    {
        QFETCH(QStringList, refused);
        QFETCH(QStringList, registered);
        QFETCH(QString, message);
        // Replaces the service from init() with one that refuses these labels and whose count
        // covers just this save.
        useService(refused);
        row("next")->click();
        press(row("next"), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        child("saveButton")->click();
        f.settle();
        QCOMPARE(service->registered, registered);
        QCOMPARE(service->unregisterCalls, 1);
        // The choice is stored even in the rows where registration was refused, so a taken key
        // does not lose the user's edit.
        const HotkeyAssignments stored = DesktopHotkeyPrefs::fromText(Preferences::instance().getString(DesktopHotkeyPrefs::kKey, {}));
        QCOMPARE(DesktopHotkeyPrefs::label(*stored.value("next")), "⌃⌥K");
        QCOMPARE(stored, screen->assignments());
        QCOMPARE(snack(), message);
    }

    void resetRestoresTheDefaults()
    {
        row("next")->click();
        press(row("next"), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        child("saveButton")->click();
        f.settle();
        QVERIFY(Preferences::instance().contains(DesktopHotkeyPrefs::kKey));
        // Leaves a recording open, so that the reset is also shown to end it.
        row("show")->click();
        child("resetButton")->click();
        f.settle();
        QVERIFY(!Preferences::instance().contains(DesktopHotkeyPrefs::kKey));
        QCOMPARE(lines(), kDefaults);
        QCOMPARE(screen->recording(), QString());
        QCOMPARE(service->registered, kDefaults);
        // One call from the save and one from the reset: both clear the old keys before
        // registering again.
        QCOMPARE(service->unregisterCalls, 2);
    }

    void sampleRateRow_data()
    {
        QTest::addColumn<int>("outputRate"); // 0: none reported
        QTest::addColumn<int>("trackRate");  // 0: unknown
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::newRow("48000") << 48000 << 0 << "Standard rate" << "48000 Hz";
        QTest::newRow("96000") << 96000 << 0 << "Hi-Res signal" << "96000 Hz";
        // The output rate wins over the track's: 48000 out with a 192000 track is still the
        // standard rate.
        QTest::newRow("output rate decides") << 48000 << 192000 << "Standard rate" << "48000 Hz";
        // Without an output rate the title falls back on the track, so 96000 gives the Hi-Res
        // title, while the line still says the rate is unknown.
        QTest::newRow("track rate until decode") << 0 << 96000 << "Hi-Res signal" << "Sample rate unknown until decode";
        QTest::newRow("nothing known") << 0 << 0 << "Standard rate" << "Sample rate unknown until decode";
    }
    void sampleRateRow()
    {
        QFETCH(int, outputRate);
        QFETCH(int, trackRate);
        QFETCH(QString, title);
        QFETCH(QString, line);
        QWidget *rowWidget = child<QWidget>("sampleRateRow");
        QVERIFY(rowWidget->isHidden()); // no local item
        QVERIFY(f.finish(f.local->playFiles({LocalMediaItem::fromPath("/music/a.flac")})));
        // Zero sends no signal at all, which is how the rows with an unknown rate differ from a
        // reported value.
        if (outputRate)
            Q_EMIT f.localEngine->audioParamsChanged({{"samplerate", outputRate}, {"channels", 2}});
        if (trackRate) {
            LocalMediaTrackSelection selection;
            selection.audio = LocalMediaTrack{LocalMediaTrack::Kind::audio, "1", {{"demux-samplerate", trackRate}}};
            Q_EMIT f.localEngine->trackChanged(selection);
        }
        f.settle();
        QVERIFY(!rowWidget->isHidden());
        QCOMPARE(child<QLabel>("sampleRateTitle")->text(), title);
        QCOMPARE(child<QLabel>("sampleRateLine")->text(), line);
    }

    void switchesCallThePlayer()
    {
        auto *gapless = child("gaplessSwitch");
        // The starting state is read rather than assumed, so the test holds whichever default the
        // player has.
        const bool before = f.local->gapless();
        QCOMPARE(gapless->isChecked(), before);
        gapless->click();
        f.settle();
        QCOMPARE(f.local->gapless(), !before);
        QCOMPARE(gapless->isChecked(), !before);

        auto *bitPerfect = child("bitPerfectSwitch");
        const bool bp = f.local->bitPerfect();
        bitPerfect->click();
        f.settle();
        QCOMPARE(f.local->bitPerfect(), !bp);
        QCOMPARE(bitPerfect->isChecked(), !bp);

        child("hwdecAuto")->click();
        f.settle();
        QCOMPARE(f.local->hwdec(), "auto");
        child("hwdecSoftware")->click();
        f.settle();
        QCOMPARE(f.local->hwdec(), "no");
        // The two buttons exclude each other: choosing software must also uncheck auto.
        QVERIFY(child("hwdecSoftware")->isChecked() && !child("hwdecAuto")->isChecked());
    }

    // The player is changed behind the page's back. The page has to update the switch in place,
    // since rebuilding its rows would lose both the recording and the focus.
    void followsThePlayerWithoutLosingARecording()
    {
        row("mini")->click();
        row("mini")->setFocus();
        QVERIFY(f.finish(f.local->setGapless(!f.local->gapless())));
        f.settle();
        QCOMPARE(child("gaplessSwitch")->isChecked(), f.local->gapless());
        QCOMPARE(screen->recording(), "mini");
        QVERIFY(row("mini")->hasFocus());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(PlaybackSettingsTest)
#include "test_playback_settings.moc"
