/*
 * Drives the sleep and wake page against a fake server, a hand-moved clock and a time picker that
 * answers by script. The page's controls change two objects outside it: the alarm state, and the
 * player, which holds the sleep timer and the user volume; the tests check those objects and the
 * labels that follow them. A token or a stored alarm has to be set before the page opens. Changes
 * arrive through tasks, so tests click, let events settle and, where needed, wait for a condition.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/sleep_wake_state.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/modal_dialog.h"
#include "ui/listening/listening_card.h"
#include "ui/listening/listening_parts.h"
#include "ui/player/player_menus.h"
#include "ui/listening/sleep_wake_screen.h"
#include "ui/listening/time_picker.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/busy_button.h"

#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QSlider>
#include <QtTest>

namespace {

// Answers the time picker with a set time, or dismisses it.
class ScriptedPicker : public TimePicker {
public:
    // Empty means that the picker was dismissed. It has to be set before the tap that opens the
    // picker.
    std::optional<QTime> answer;
    int asked = 0;
    QTime shown;

    // Finishes without suspending, so no dialog appears and the page has its answer at once. The
    // time it was offered is kept for the test to check.
    QCoro::Task<std::optional<QTime>> pickTime(QWidget *, QTime initial) override
    {
        ++asked;
        shown = initial;
        co_return answer;
    }
};

// The second playlist has no track count on purpose; the picker has to show it as 0.
QJsonArray samplePlaylists()
{
    return QJsonArray{QJsonObject{{"id", 1}, {"title", "Wake up"}, {"track_count", 12}},
                      QJsonObject{{"id", 2}, {"title", "Morning"}}};
}

} // namespace

class SleepWakeScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    std::unique_ptr<SleepWakeState> alarm;
    // The override holds this object's address, so it stays in place for the whole run and is
    // reset by assignment.
    ScriptedPicker picker;
    QPointer<SleepWakeScreen> screen;

    void open()
    {
        screen = new SleepWakeScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
    }

    // Also waits for a list that is not empty, so it suits tests with a token and a good reply.
    // The test of a failed load has to wait on loading() alone.
    void openLoaded()
    {
        open();
        QVERIFY(f.until([this] { return screen && !screen->loading() && !screen->playlists().isEmpty(); }));
        f.settle();
    }

    template<typename T>
    T *child(const char *name) const
    {
        return screen ? screen->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    // A missing label reads as empty text, so a misspelt name fails when compared with real words.
    QString text(const char *name) const
    {
        QLabel *label = child<QLabel>(name);
        return label ? label->text() : QString();
    }
    bool shown(const char *name) const
    {
        QWidget *w = child<QWidget>(name);
        // Asks whether the widget would show if the page did, so the answer does not depend on the
        // window being on screen. A widget that does not exist counts as hidden.
        return w && w->isVisibleTo(screen);
    }
    void tap(const char *name)
    {
        auto *button = child<QAbstractButton>(name);
        QVERIFY(button);
        button->click();
        f.settle();
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        alarm = std::make_unique<SleepWakeState>(f.player.get());
        // The bootstrap callback does not run here but when a page comes to need the alarm; the
        // first page test checks that the watch is off until then.
        f.scope->provide<SleepWakeState>(alarm.get(), [](SleepWakeState *x) { fireAndForget(x->bootstrap()); });
        f.server->on("GET", "/api/playlists", FakeResponse::json(samplePlaylists()));
        // Clears the answer, the counter and the offered time left by the test before, without
        // changing the address.
        picker = ScriptedPicker();
        TimePicker::setOverride(&picker);
    }

    void cleanup()
    {
        // The override goes first so that nothing can reach the scripted picker during teardown.
        // Then the pages go, then the alarm they use, and last the player it was built on.
        TimePicker::setOverride(nullptr);
        f.nav.reset();
        f.settle();
        alarm.reset();
        f.tearDown();
    }

    void formatsTheRemainingTime_data()
    {
        QTest::addColumn<qint64>("ms");
        // Separates "no timer" from a timer at zero: the first shows a dash, the second 00:00.
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << true << QStringLiteral("—");
        QTest::newRow("zero") << qint64(0) << false << QStringLiteral("00:00");
        QTest::newRow("29:05") << qint64((29 * 60 + 5) * 1000) << false << QStringLiteral("29:05");
        // This is 3,599,999 ms, one short of an hour. Parts of a second are cut off and not
        // rounded up, so it reads 59:59 and not 1:00:00.
        QTest::newRow("part of a second") << qint64(59 * 60 * 1000 + 59999) << false << QStringLiteral("59:59");
        QTest::newRow("one hour") << qint64(3600 * 1000) << false << QStringLiteral("1:00:00");
        QTest::newRow("hours") << qint64((10 * 3600 + 2 * 60 + 3) * 1000) << false << QStringLiteral("10:02:03");
    }
    void formatsTheRemainingTime()
    {
        QFETCH(qint64, ms);
        QFETCH(bool, none);
        QFETCH(QString, text);
        QCOMPARE(SleepWakeScreen::fmt(none ? std::nullopt : std::optional<qint64>(ms)), text);
    }

    void openingStartsTheAlarmWatch()
    {
        QVERIFY(!alarm->checking());
        open();
        QVERIFY(alarm->checking());
        QCOMPARE(screen->findChildren<ListeningCard *>().size(), 3);
        QCOMPARE(text("alarmTime"), QStringLiteral("07:00"));
        QCOMPARE(text("alarmDays"), QStringLiteral("Every day"));
    }

    void signedOutShowsTheSignInLineAndLoadsNothing()
    {
        open();
        // The longer wait gives a request sent by mistake time to reach the server before the
        // count is checked.
        f.settle(100);
        QVERIFY(shown("playlistsSignedOut"));
        QCOMPARE(text("playlistsSignedOut"), QStringLiteral("Sign in to load your playlists"));
        QVERIFY(!shown("playlistsEmpty"));
        QVERIFY(!shown("playlistPicker"));
        QVERIFY(!screen->loading());
        QCOMPARE(f.server->count("GET", "/api/playlists"), 0);
    }

    void theSwitchRefusesWithoutAPlaylist()
    {
        open();
        auto *toggle = child<ToggleSwitch>("alarmSwitch");
        QVERIFY(toggle);
        // The click flips the switch by itself. The page then has to put it back, because without
        // a playlist the alarm does not go on.
        toggle->click();
        f.settle();
        QVERIFY(!alarm->alarmOn());
        QVERIFY(!toggle->isChecked());
        QCOMPARE(f.snack(), QStringLiteral("Choose a playlist first"));
        QVERIFY(!alarm->status());
    }

    // A picked time without a playlist is kept, but the alarm stays off: it
    // could never ring.
    void pickingATimeWithoutAPlaylistKeepsTheAlarmOff()
    {
        open();
        picker.answer = QTime(6, 30);
        tap("changeTime");
        QCOMPARE(picker.asked, 1);
        QCOMPARE(picker.shown, QTime(7, 0));
        QVERIFY(f.until([this] { return alarm->hour() == 6; }));
        QCOMPARE(alarm->minute(), 30);
        QVERIFY(!alarm->alarmOn());
        QCOMPARE(f.snack(), QStringLiteral("Choose a playlist first"));
        QCOMPARE(text("alarmTime"), QStringLiteral("06:30"));
        QVERIFY(!child<ToggleSwitch>("alarmSwitch")->isChecked());
        QCOMPARE(Preferences::instance().getInt(SleepWakeState::hourKey()), std::optional<qint64>(6));
        // Compared with a filled optional, so "off" must really have been written; a missing key
        // would fail.
        QCOMPARE(Preferences::instance().getBool(SleepWakeState::onKey()), std::optional<bool>(false));
    }

    void pickingATimeWithAPlaylistSwitchesTheAlarmOn()
    {
        SleepWakeState::AlarmOptions options;
        options.playlistId = 1;
        options.playlistTitle = QStringLiteral("Wake up");
        options.weekdaysOnly = true;
        // Stores the playlist and the weekday setting with the alarm off, so the time picked later
        // is what turns it on.
        QVERIFY(f.finish(alarm->setAlarm(false, 7, 0, options)));
        open();
        picker.answer = QTime(5, 5);
        tap("changeTime");
        QVERIFY(f.until([this] { return alarm->alarmOn(); }));
        QCOMPARE(alarm->hour(), 5);
        QCOMPARE(alarm->minute(), 5);
        // Changing the time must carry the playlist and the weekday setting along, or the alarm
        // would lose what it is to play.
        QCOMPARE(alarm->playlistId(), std::optional<qint64>(1));
        QVERIFY(alarm->weekdaysOnly());
        QCOMPARE(text("alarmTime"), QStringLiteral("05:05"));
        QCOMPARE(text("alarmDays"), QStringLiteral("Weekdays only"));
        QCOMPARE(child<PlainLabel>("alarmStatus")->text(), QStringLiteral("Alarm set for 05:05 · Wake up"));
        QVERIFY(child<ToggleSwitch>("alarmSwitch")->isChecked());
    }

    void dismissingThePickerChangesNothing()
    {
        open();
        picker.answer = std::nullopt;
        tap("changeTime");
        f.settle();
        QCOMPARE(picker.asked, 1);
        QCOMPARE(alarm->hour(), 7);
        QVERIFY(!alarm->status());
        QVERIFY(f.snack().isEmpty());
    }

    void theSleepTimerCountsDownAndFades()
    {
        open();
        QVERIFY(!shown("sleepCancel"));
        QVERIFY(!shown("sleepRemaining"));
        QVERIFY(!shown("sleepBar"));
        QVERIFY(!shown("sleepBarBusy"));

        tap("sleep15");
        QVERIFY(shown("sleepCancel"));
        QVERIFY(shown("sleepBar"));
        QCOMPARE(text("sleepRemaining"), QStringLiteral("Remaining 15:00"));
        auto *bar = child<QWidget>("sleepBar");
        // Read as a property, so the test need not know the bar's class. The value is the share of
        // the timer that has passed, from 0 towards 1.
        const auto barValue = [bar]() { return bar->property("value").toDouble(); };
        QVERIFY(barValue() < 0.01);

        f.clock->advance(1000);
        QCOMPARE(text("sleepRemaining"), QStringLiteral("Remaining 14:59"));
        // Moves in steps of one second, so that each tick of the countdown runs. With the second
        // before, 61 have passed: 15:00 becomes 13:59 and the bar stands at 61/900, about 0.068.
        for (int i = 0; i < 60; ++i)
            f.clock->advance(1000);
        QCOMPARE(text("sleepRemaining"), QStringLiteral("Remaining 13:59"));
        QVERIFY(qAbs(barValue() - 61.0 / 900.0) < 0.01);
        QVERIFY(!text("volumeLine").contains(QStringLiteral("fade")));

        // The last five minutes fade out.
        for (int i = 0; i < 9 * 60; ++i)
            f.clock->advance(1000);
        QCOMPARE(text("sleepRemaining"), QStringLiteral("Remaining 04:59 · fading out…"));
        QVERIFY(text("volumeLine").endsWith(QStringLiteral("% preferred · temporary fade active")));

        tap("sleepCancel");
        QVERIFY(!shown("sleepCancel"));
        QVERIFY(!shown("sleepRemaining"));
        QVERIFY(!shown("sleepBar"));
        QVERIFY(!text("volumeLine").contains(QStringLiteral("fade")));
    }

    void aNewTimerReplacesTheRunningOne()
    {
        open();
        tap("sleep15");
        f.clock->advance(5000);
        tap("sleep60");
        const QString line = text("sleepRemaining");
        // Either text is right, depending on whether a tick has already run. What matters is that
        // the count starts from an hour and not from what was left of the 15 minutes.
        QVERIFY2(line == QStringLiteral("Remaining 1:00:00") || line == QStringLiteral("Remaining 59:59"), qPrintable(line));
        QCOMPARE(f.player->sleepDuration(), std::optional<qint64>(60 * 60 * 1000));
    }

    void showsThePreferredVolume_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("slider");
        // The label rounds to whole percents, 87.6 to 88, while the slider keeps thousandths and
        // stands at 876.
        QTest::newRow("0.876") << 0.876 << QStringLiteral("88% preferred") << 876;
        QTest::newRow("0") << 0.0 << QStringLiteral("0% preferred") << 0;
        QTest::newRow("full") << 1.0 << QStringLiteral("100% preferred") << 1000;
    }
    void showsThePreferredVolume()
    {
        QFETCH(double, volume);
        QFETCH(QString, line);
        QFETCH(int, slider);
        open();
        // Set on the player and not with the slider, so the page has to follow a change that comes
        // from elsewhere.
        QVERIFY(f.finish(f.player->setUserVolume(volume)));
        f.settle();
        QCOMPARE(text("volumeLine"), line);
        QCOMPARE(child<QSlider>("volumeSlider")->value(), slider);
    }

    void theSliderSetsTheUserVolume()
    {
        open();
        child<QSlider>("volumeSlider")->setValue(400);
        f.settle();
        // The slider's 400 stands for 0.4. The player takes it through a task, so the test waits,
        // with a small tolerance for floating point.
        QVERIFY(f.until([this] { return qAbs(f.player->userVolume() - 0.4) < 1e-9; }));
        QCOMPARE(text("volumeLine"), QStringLiteral("40% preferred"));
    }

    void listsThePlaylistsAndStoresTheChoice()
    {
        f.api->setToken(QStringLiteral("token"));
        openLoaded();
        QCOMPARE(f.server->count("GET", "/api/playlists"), 1);
        auto *box = child<QComboBox>("playlistPicker");
        QVERIFY(box && box->isVisibleTo(screen));
        QVERIFY(!shown("playlistsSignedOut"));
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QStringLiteral("Wake up (12)"));
        QCOMPARE(box->itemText(1), QStringLiteral("Morning (0)"));
        // Nothing is chosen yet, and the first playlist must not look as if it were.
        QCOMPARE(box->currentIndex(), -1);

        // Sends the signal without moving the box. When the index reads 1 further down, it was the
        // page that set it from the stored choice.
        Q_EMIT box->activated(1);
        QVERIFY(f.until([this] { return alarm->playlistId() == std::optional<qint64>(2); }));
        QCOMPARE(alarm->playlistTitle(), std::optional<QString>(QStringLiteral("Morning")));
        QVERIFY(!alarm->alarmOn());
        f.settle();
        QCOMPARE(box->currentIndex(), 1);

        // Now the switch may turn the alarm on.
        child<ToggleSwitch>("alarmSwitch")->click();
        QVERIFY(f.until([this] { return alarm->alarmOn(); }));
        QCOMPARE(child<PlainLabel>("alarmStatus")->text(), QStringLiteral("Alarm set for 07:00 · Morning"));
    }

    void aStoredPlaylistMissingFromTheListShowsNoSelection()
    {
        SleepWakeState::AlarmOptions options;
        // An id that is not in the sample list. The box can show no selection for it, but the page
        // must not clear the stored choice or switch the alarm off.
        options.playlistId = 777;
        options.playlistTitle = QStringLiteral("Gone");
        QVERIFY(f.finish(alarm->setAlarm(true, 7, 0, options)));
        f.api->setToken(QStringLiteral("token"));
        openLoaded();
        auto *box = child<QComboBox>("playlistPicker");
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(alarm->playlistId(), std::optional<qint64>(777));
        QVERIFY(alarm->alarmOn());
    }

    void aFailedLoadShowsTheEmptyLine()
    {
        f.server->on("GET", "/api/playlists", FakeResponse::json(QJsonObject{{"detail", "down"}}, 500));
        f.api->setToken(QStringLiteral("token"));
        open();
        // openLoaded() would wait in vain here, because the list stays empty after the failure.
        QVERIFY(f.until([this] { return screen && !screen->loading(); }));
        f.settle();
        QVERIFY(screen->playlists().isEmpty());
        QVERIFY(shown("playlistsEmpty"));
        QCOMPARE(text("playlistsEmpty"), QStringLiteral("No playlists yet — create one on the web app"));
        QVERIFY(!shown("playlistPicker"));
        QVERIFY(!shown("alarmStatus"));
    }

    void showsTheLoadingBarWhileTheListLoads()
    {
        FakeResponse slow = FakeResponse::json(samplePlaylists());
        slow.delayMs = 300;
        f.server->on("GET", "/api/playlists", slow);
        f.api->setToken(QStringLiteral("token"));
        open();
        QVERIFY(screen->loading());
        QVERIFY(shown("playlistsLoading"));
        // While the list is on its way it is empty too, and the page must not yet claim that there
        // are no playlists.
        QVERIFY(!shown("playlistsEmpty"));
        QVERIFY(f.until([this] { return !screen->loading(); }));
        QVERIFY(!shown("playlistsLoading"));
    }

    void closingWhileTheListLoadsIsHarmless()
    {
        FakeResponse slow = FakeResponse::json(samplePlaylists());
        slow.delayMs = 200;
        f.server->on("GET", "/api/playlists", slow);
        f.api->setToken(QStringLiteral("token"));
        open();
        QVERIFY(screen->loading());
        QVERIFY(Navigator::popFrom(screen));
        f.settle();
        QVERIFY(f.until([this] { return !screen; }));
        // Gives the delayed reply time to arrive after the page is gone. The time has to match
        // delayMs above.
        f.waitPastDelay(200);
        QVERIFY(!screen);
        QCOMPARE(f.server->count("GET", "/api/playlists"), 1);
    }

    void testFadeInAsksForAPlaylist()
    {
        open();
        tap("testFadeIn");
        QVERIFY(f.until([this] { return alarm->status().has_value(); }));
        f.settle();
        QVERIFY(shown("alarmStatus"));
        // Here the refusal comes as the alarm's status and in other words than the snack the
        // switch gives.
        QCOMPARE(child<PlainLabel>("alarmStatus")->text(), QStringLiteral("Pick a playlist first"));
    }

    void theWeekdaySwitchStoresTheSetting()
    {
        open();
        child<ToggleSwitch>("weekdaysSwitch")->click();
        QVERIFY(f.until([this] { return alarm->weekdaysOnly(); }));
        f.settle();
        QCOMPARE(text("alarmDays"), QStringLiteral("Weekdays only"));
        QVERIFY(!alarm->alarmOn());
    }

    void theTimeDialogAnswersWithItsFields_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void theTimeDialogAnswersWithItsFields()
    {
        QFETCH(bool, ok);
        // Takes the scripted picker away, so that current() gives the real one with its dialog.
        TimePicker::setOverride(nullptr);
        open();
        // The outer optional says whether the dialog has answered, the inner one whether a time
        // was chosen. It is shared so that the coroutine can still write to it if the test returns
        // early.
        auto answer = std::make_shared<std::optional<std::optional<QTime>>>();
        // Captures nothing and takes parameters, because a coroutine copies its parameters into
        // its frame, while captures would stay in the lambda object.
        auto ask = [](QWidget *context, std::shared_ptr<std::optional<std::optional<QTime>>> out) -> QCoro::Task<> {
            *out = co_await TimePicker::current().pickTime(context, QTime(7, 5));
        };
        fireAndForget(ask(screen, answer));
        f.settle();
        ModalDialog *dialog = f.nav->window()->findChild<ModalDialog *>();
        QVERIFY(dialog);
        auto *hour = dialog->findChild<QSpinBox *>(QStringLiteral("hourField"));
        auto *minute = dialog->findChild<QSpinBox *>(QStringLiteral("minuteField"));
        QVERIFY(hour && minute);
        QCOMPARE(hour->value(), 7);
        // Checks the text and not the value, because the leading zero is the point.
        QCOMPARE(minute->text(), QStringLiteral("05"));
        hour->setValue(9);
        minute->setValue(15);
        // Button 1 confirms and button 0 cancels. Both rows edit the fields first, so cancelling
        // has to drop 9:15 and answer with no time.
        qobject_cast<QAbstractButton *>(dialog->actionButton(ok ? 1 : 0))->click();
        QVERIFY(f.until([answer] { return answer->has_value(); }));
        QCOMPARE(**answer, ok ? std::optional<QTime>(QTime(9, 15)) : std::nullopt);
    }

    void thePlayerMenuOpensThePage()
    {
        // Puts the page's factory into the player menus; the check after it would fail without
        // this call.
        ListeningParts::install();
        QVERIFY(PlayerMenus::pages().sleepWake);
        QWidget *page = PlayerMenus::pages().sleepWake();
        QVERIFY(qobject_cast<SleepWakeScreen *>(page));
        // The page was made without a parent and not pushed, so the test has to delete it.
        delete page;
    }
};

// Defines main(), so this test has to be built as a program of its own.
QTEST_MAIN(SleepWakeScreenTest)
#include "test_sleep_wake_screen.moc"
