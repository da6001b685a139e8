/*
 * Runs the wake-up alarm on a manual clock and checks when it fires, what it plays, which status
 * it shows and what it stores. AlarmRig lays the alarm over a player with a fake backend, where
 * one firing shows up as one GET of the playlist. A typical case moves the clock to just before
 * the alarm time, sets the alarm, calls bootstrap() to start the periodic check, and then advances
 * step by step. The clock stands still while requests travel through the real event loop, so each
 * step has to settle before the next.
 */
#include "player_rig.h"
#include "state/sleep_wake_state.h"

#include "platform/preferences.h"

#include <QtTest>

namespace {
// The 12 has to match the playlist id in kDawn, or firings() would count nothing.
const QString kPlaylistPath = QStringLiteral("/api/playlists/12");

QJsonObject dawnPlaylist()
{
    QJsonArray tracks;
    tracks.append(QJsonObject{{"id", 5}, {"title", "First Light"}, {"audio_url", "/media/audio/5.mp3"}});
    tracks.append(QJsonObject{{"id", 6}, {"title", "Day"}, {"audio_url", "/media/audio/6.mp3"}});
    return QJsonObject{{"title", "Dawn"}, {"tracks", tracks}};
}

// A local wall-clock time, "yyyy-MM-ddTHH:mm:ss".
qint64 localMs(const QString &text)
{
    // The text has no zone offset and is read as local time, so 07:00 means 07:00 in whatever time
    // zone the test runs.
    const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    Q_ASSERT(at.isValid());
    return at.toMSecsSinceEpoch();
}

// The cloud player on the manual clock with the alarm over it.
struct AlarmRig {
    // The alarm keeps using the player inside the rig, so it has to be destroyed before it. The
    // member order and the explicit reset in the destructor both see to that.
    PlayerRig rig;
    std::unique_ptr<SleepWakeState> alarm;

    AlarmRig()
    {
        rig.server->on(QStringLiteral("GET"), kPlaylistPath, FakeResponse::json(dawnPlaylist()));
        alarm = std::make_unique<SleepWakeState>(rig.player.get());
    }
    ~AlarmRig() { alarm.reset(); }

    // Goes there in a single jump and only forwards. Meant for reaching a time just before the
    // alarm; crossing the alarm minute itself is the job of advance().
    void moveTo(const QString &local)
    {
        const qint64 target = localMs(local);
        Q_ASSERT(target >= rig.clock->nowMs());
        rig.clock->advance(target - rig.clock->nowMs());
        settle();
    }
    // In check-sized steps, letting each firing finish before the clock moves
    // on (else its request would time out on the manual clock).
    void advance(qint64 ms)
    {
        for (qint64 left = ms; left > 0; left -= SleepWakeState::kCheckIntervalMs) {
            // The last step is cut to what is left, so the clock moves by exactly the requested
            // time.
            rig.clock->advance(qMin(left, SleepWakeState::kCheckIntervalMs));
            settle();
        }
    }
    // Lets a firing under way reach its end (its request goes through the event loop).
    void settle()
    {
        // Measured in real time, not on the manual clock, so a firing that does not end cannot
        // hang the test.
        QDeadlineTimer deadline(5000);
        while (alarm->firing() && !deadline.hasExpired()) {
            rig.clock->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
    }
    // An option left empty keeps the value stored earlier, so a call without options changes only
    // the switch and the time.
    void setAlarm(bool on, int hour, int minute, SleepWakeState::AlarmOptions options = {})
    {
        QVERIFY(!rig.finish(alarm->setAlarm(on, hour, minute, options)).error);
    }
    void bootstrap() { QVERIFY(!rig.finish(alarm->bootstrap()).error); }
    // Counts requests rather than successes, so a firing answered with 404 and a trial alarm count
    // too.
    qsizetype firings() const { return rig.server->requests(QStringLiteral("GET"), kPlaylistPath).size(); }
    QString status() const { return alarm->status().value_or(QString()); }
};

// The weekday choice is left unset, so using this does not alter a stored one.
const SleepWakeState::AlarmOptions kDawn{12, QStringLiteral("Dawn"), std::nullopt};
} // namespace

class AlarmTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Thursday 16 November 2023, a few seconds before a 07:00 alarm.
    void firesOncePerMinuteAndAgainNextDay()
    {
        AlarmRig a;
        a.moveTo("2023-11-16T06:59:50");
        a.setAlarm(true, 7, 0, kDawn);
        a.bootstrap();
        QCOMPARE(a.firings(), 0);

        a.advance(15000); // the first tick at or after 07:00:00
        QCOMPARE(a.firings(), 1);
        QCOMPARE(a.status(), QString("Alarm playing · Dawn"));
        QVERIFY(!a.alarm->firing());
        // The stored mark is date, hour and minute without padding. It blocks further checks
        // within 07:00, while the next day gives 2023-11-17-7-0, a different mark, and so a new
        // firing.
        QCOMPARE(Preferences::instance().getString(SleepWakeState::lastFiredKey()), QString("2023-11-16-7-0"));

        a.advance(50000); // three more ticks within 07:00, one at 07:01
        QCOMPARE(a.firings(), 1);

        a.moveTo("2023-11-17T06:59:55");
        QCOMPARE(a.firings(), 1);
        a.advance(15000);
        QCOMPARE(a.firings(), 2);
        QCOMPARE(Preferences::instance().getString(SleepWakeState::lastFiredKey()), QString("2023-11-17-7-0"));
    }

    void weekdays_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<bool>("weekdaysOnly");
        QTest::addColumn<bool>("fires");
        // 17 November 2023 is a Friday, so the four dates run across one weekend into Monday.
        QTest::newRow("friday, weekdays") << "2023-11-17" << true << true;
        QTest::newRow("saturday, weekdays") << "2023-11-18" << true << false;
        QTest::newRow("sunday, weekdays") << "2023-11-19" << true << false;
        QTest::newRow("monday, weekdays") << "2023-11-20" << true << true;
        QTest::newRow("saturday, every day") << "2023-11-18" << false << true;
        QTest::newRow("sunday, every day") << "2023-11-19" << false << true;
    }

    void weekdays()
    {
        QFETCH(QString, day);
        QFETCH(bool, weekdaysOnly);
        QFETCH(bool, fires);
        AlarmRig a;
        a.moveTo(day + "T06:29:50");
        a.setAlarm(true, 6, 30, {12, QStringLiteral("Dawn"), weekdaysOnly});
        a.bootstrap();
        // One minute from 06:29:50 reaches well into 06:30, so a check falls within the alarm
        // minute whether or not it may fire.
        a.advance(60000);
        QCOMPARE(a.firings(), fires ? 1 : 0);
        // A skipped day leaves the text that setAlarm() wrote, so the status still names the set
        // time.
        QCOMPARE(a.status(), fires ? QString("Alarm playing · Dawn") : QString("Alarm set for 06:30 · Dawn"));
    }

    void noCheckBeforeFirstLookup()
    {
        AlarmRig a;
        // Dropped first so that the count covers only the timers of the player. The new alarm must
        // then add none until bootstrap() is called.
        a.alarm.reset();
        const int before = a.rig.clock->pending();
        a.alarm = std::make_unique<SleepWakeState>(a.rig.player.get());
        QCOMPARE(a.rig.clock->pending(), before);
        QVERIFY(!a.alarm->checking());

        a.bootstrap();
        QVERIFY(a.alarm->checking());
        QCOMPARE(a.rig.clock->pending(), before + 1);
        // The first check comes a full interval after bootstrap(), not at once.
        QCOMPARE(a.rig.clock->nextDueIn(), SleepWakeState::kCheckIntervalMs);
        a.bootstrap(); // restarts the check rather than adding a second one
        QCOMPARE(a.rig.clock->pending(), before + 1);

        a.alarm->dispose();
        QVERIFY(!a.alarm->checking());
        QCOMPARE(a.rig.clock->pending(), before);
    }

    void onWithoutPlaylistNeverFires()
    {
        AlarmRig a;
        a.moveTo("2023-11-16T06:59:50");
        a.setAlarm(true, 7, 0);
        QVERIFY(a.alarm->missingPlaylist());
        QVERIFY(a.alarm->blockedReason().has_value());
        a.bootstrap();
        // Two minutes cover the whole of 07:00, so the missing playlist is the only thing that
        // holds the alarm back.
        a.advance(120000);
        QCOMPARE(a.firings(), 0);
        QVERIFY(!a.rig.player->nowPlaying());
        QCOMPARE(a.status(), QString("Alarm set for 07:00"));
        // A blocked alarm leaves no mark, so the minute does not count as used.
        QVERIFY(!Preferences::instance().contains(SleepWakeState::lastFiredKey()));

        // Choosing a playlist lifts the block; switching off is no block either.
        a.setAlarm(true, 7, 0, kDawn);
        QVERIFY(!a.alarm->missingPlaylist());
        QVERIFY(!a.alarm->blockedReason());
        a.setAlarm(false, 7, 0);
        QVERIFY(!a.alarm->missingPlaylist());
    }

    void startsPlaylistWithWakeFade()
    {
        AlarmRig a;
        a.moveTo("2023-11-16T06:59:50");
        a.setAlarm(true, 7, 0, kDawn);
        a.bootstrap();
        // Remembers how many volume changes came earlier, so that the first one examined below
        // belongs to the firing.
        const qsizetype before = a.rig.engine->volumes().size();
        a.advance(15000);
        QCOMPARE(a.firings(), 1);
        QCOMPARE(a.rig.player->nowPlaying()->track.id, 5);
        QCOMPARE(a.rig.player->queueLabel(), QString("Dawn"));
        QVERIFY(a.rig.player->wakeFading());
        // From silence, climbing to the user volume over 30 s.
        const QList<double> volumes = a.rig.engine->volumes().mid(before);
        QVERIFY(!volumes.isEmpty());
        QCOMPARE(volumes.first(), 0.0);
        // At most 15 s of the 30 s fade have passed here, so the volume is still below the user's
        // 0.85. Another 30 s is sure to take it past the end.
        QVERIFY(a.rig.engine->volumes().last() < 0.85);
        a.rig.clock->advance(30000);
        QCOMPARE(a.rig.engine->volumes().last(), 0.85);
        QVERIFY(!a.rig.player->wakeFading());
    }

    void failedFiringIsNotRetriedWithinTheMinute()
    {
        AlarmRig a;
        // Replaces the playlist answer that the rig registered in its constructor.
        a.rig.server->on(QStringLiteral("GET"), kPlaylistPath, FakeResponse::json(QJsonObject{{"detail", "gone"}}, 404));
        a.moveTo("2023-11-16T06:59:50");
        a.setAlarm(true, 7, 0, kDawn);
        a.bootstrap();
        a.advance(15000);
        QCOMPARE(a.firings(), 1);
        QVERIFY(a.status().startsWith("Alarm failed: "));
        QVERIFY(!a.alarm->firing());
        QVERIFY(a.alarm->alarmOn());
        // Together with the first 15 s this makes one minute from 06:59:50, so the clock is still
        // within 07:00. The failed attempt has used up that minute, yet the alarm stays on for
        // later days.
        a.advance(45000);
        QCOMPARE(a.firings(), 1);
    }

    void changedSettingFiresAgainInTheSameMinute()
    {
        AlarmRig a;
        a.moveTo("2023-11-16T06:59:50");
        a.setAlarm(true, 7, 0, kDawn);
        a.bootstrap();
        a.advance(15000);
        QCOMPARE(a.firings(), 1);
        // Hour, minute and playlist stay the same, but saving any setting clears the mark of the
        // last firing. The next check is still within 07:00 and therefore fires a second time.
        a.setAlarm(true, 7, 0, {std::nullopt, std::nullopt, false});
        QVERIFY(!Preferences::instance().contains(SleepWakeState::lastFiredKey()));
        a.advance(15000);
        QCOMPARE(a.firings(), 2);
    }

    void goneWhileFiring()
    {
        AlarmRig a;
        a.moveTo("2023-11-16T06:59:50");
        a.setAlarm(true, 7, 0, kDawn);
        a.bootstrap();
        // Moves the clock directly, because advance() would wait for the firing to end and leave
        // nothing to interrupt.
        a.rig.clock->advance(15000);
        QVERIFY(a.alarm->firing());
        a.alarm.reset();
        // The request ends with nobody to report to: nothing breaks.
        QDeadlineTimer deadline(1000);
        // Turns for the full second, since the alarm that could report the end is gone. The
        // playlist still reaches the player, as the check for track 5 shows.
        while (!deadline.hasExpired()) {
            a.rig.clock->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        QCOMPARE(a.firings(), 1);
        QCOMPARE(a.rig.player->nowPlaying()->track.id, 5);
    }

    void setAlarmStoresAndKeeps()
    {
        AlarmRig a;
        // Values out of range are moved to the nearest valid one: hour 25 becomes 23 and minute -3
        // becomes 0.
        a.setAlarm(true, 25, -3, {12, QStringLiteral("Dawn"), true});
        QCOMPARE(a.alarm->hour(), 23);
        QCOMPARE(a.alarm->minute(), 0);
        QCOMPARE(a.alarm->alarmTimeLabel(), QString("23:00"));
        QCOMPARE(a.status(), QString("Alarm set for 23:00 · Dawn"));
        // No options are passed, so playlist 12 and the weekday choice from the first call have to
        // survive.
        a.setAlarm(false, 7, 5);
        QCOMPARE(a.status(), QString("Alarm off"));
        QCOMPARE(a.alarm->alarmTimeLabel(), QString("07:05"));
        QCOMPARE(a.alarm->playlistId(), std::optional<qint64>(12));
        QVERIFY(a.alarm->weekdaysOnly());

        // A fresh state reads back what was stored.
        SleepWakeState again(a.rig.player.get());
        QVERIFY(!a.rig.finish(again.bootstrap()).error);
        QVERIFY(!again.alarmOn());
        QCOMPARE(again.hour(), 7);
        QCOMPARE(again.minute(), 5);
        QCOMPARE(again.playlistTitle(), std::optional<QString>("Dawn"));
        QVERIFY(again.weekdaysOnly());
        QCOMPARE(SleepWakeState::minuteKey(QDateTime(QDate(2026, 3, 9), QTime(7, 5))), QString("2026-3-9-7-5"));
    }

    void trialAlarm()
    {
        AlarmRig a;
        // A missing playlist is not an error of the task; only the status tells the user.
        QVERIFY(!a.rig.finish(a.alarm->testAlarmNow()).error);
        QCOMPARE(a.status(), QString("Pick a playlist first"));
        QCOMPARE(a.firings(), 0);

        a.setAlarm(false, 7, 0, kDawn); // plays even while the alarm is off
        QVERIFY(!a.rig.finish(a.alarm->testAlarmNow()).error);
        QCOMPARE(a.status(), QString("Test alarm playing"));
        QCOMPARE(a.firings(), 1);
        QVERIFY(a.rig.player->wakeFading());
        // A trial leaves no mark, so it does not use up the minute for the real alarm.
        QVERIFY(!Preferences::instance().contains(SleepWakeState::lastFiredKey()));
    }
};

QTEST_GUILESS_MAIN(AlarmTest)
#include "test_alarm.moc"
