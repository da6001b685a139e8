// The sleep timer's end, fade window and ticks, on the manual clock.
#include "domain/playback/sleep_timer.h"
#include "manual_scheduler.h"

#include <QtTest>

class SleepTimerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void window_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("windowMs");
        QTest::newRow("none") << qint64(0) << qint64(60000);
        QTest::newRow("negative") << qint64(-5000) << qint64(60000);
        QTest::newRow("two minutes: the least") << qint64(120000) << qint64(60000);
        QTest::newRow("five minutes: 40 %") << qint64(300000) << qint64(120000);
        QTest::newRow("ten and a half minutes, rounded") << qint64(631000) << qint64(252000);
        QTest::newRow("fifteen minutes: the most") << qint64(900000) << qint64(300000);
        QTest::newRow("an hour") << qint64(3600000) << qint64(300000);
    }
    void window()
    {
        QFETCH(qint64, durationMs);
        QFETCH(qint64, windowMs);
        QCOMPARE(SleepTimer::windowFor(durationMs), windowMs);
    }

    void runsTicksAndEnds()
    {
        ManualScheduler clock;
        SleepTimer timer;
        QVERIFY(!timer.running());
        QCOMPARE(timer.remaining(), std::nullopt);
        int ticks = 0;
        timer.start(300000, [&ticks]() { ++ticks; });
        QVERIFY(timer.running());
        QCOMPARE(timer.duration(), std::optional<qint64>(300000));
        QCOMPARE(timer.endsAt(), std::optional<qint64>(clock.nowMs() + 300000));
        QCOMPARE(timer.windowMs(), qint64(120000));
        clock.advance(3000);
        QCOMPARE(ticks, 3);
        QCOMPARE(timer.remaining(), std::optional<qint64>(297000));
        // Outside the window the volume is left alone; inside it follows the time left.
        QCOMPARE(timer.fadeShare(297000), std::nullopt);
        QCOMPARE(timer.fadeShare(120000), std::optional<double>(1.0));
        QCOMPARE(timer.fadeShare(30000), std::optional<double>(0.25));
        QCOMPARE(timer.fadeShare(0), std::optional<double>(0.0));
        clock.advance(400000);
        QCOMPARE(timer.remaining(), std::optional<qint64>(0));
    }

    void cancelForgetsEverything()
    {
        ManualScheduler clock;
        SleepTimer timer;
        int ticks = 0;
        timer.start(60000, [&ticks]() { ++ticks; });
        timer.setFading(true);
        timer.cancel();
        QVERIFY(!timer.running());
        QVERIFY(!timer.fading());
        QCOMPARE(timer.endsAt(), std::nullopt);
        QCOMPARE(timer.duration(), std::nullopt);
        clock.advance(5000);
        QCOMPARE(ticks, 0);
    }

    void startOverReplacesTheRunningTimer()
    {
        ManualScheduler clock;
        SleepTimer timer;
        int first = 0;
        int second = 0;
        timer.start(60000, [&first]() { ++first; });
        timer.setFading(true);
        clock.advance(2000);
        timer.start(1200000, [&second]() { ++second; });
        QVERIFY(!timer.fading());
        QCOMPARE(timer.windowMs(), qint64(300000));
        clock.advance(2000);
        QCOMPARE(first, 2);
        QCOMPARE(second, 2);
        QCOMPARE(timer.remaining(), std::optional<qint64>(1198000));
    }
};

QTEST_GUILESS_MAIN(SleepTimerTest)
#include "test_sleep_timer.moc"
