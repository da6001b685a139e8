// The duration probe's schedule: 200 ms, then 250, 500, ... 2,750 ms.
#include "domain/playback/duration_probe.h"
#include "manual_scheduler.h"

#include <QtTest>

// The probe polls a reader callback whose result steers it: 0 means the duration is not known yet
// and leads to a retry, a positive value is reported once and ends the probe, and nullopt ends it
// without a report.
class DurationProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsALateDuration()
    {
        ManualScheduler clock;
        DurationProbe probe;
        int reads = 0;
        qint64 engine = 0;
        QList<qint64> found;
        probe.start(
            [&]() -> std::optional<qint64> {
                ++reads;
                return engine;
            },
            [&](qint64 ms) { found << ms; });
        // Stops one millisecond short, so the next advance pins the first read to exactly 200 ms.
        clock.advance(199);
        QCOMPARE(reads, 0);
        clock.advance(1);
        QCOMPARE(reads, 1);
        clock.advance(250);
        QCOMPARE(reads, 2);
        // The second read was at 450 ms, so the third is due at 950. The duration is set just
        // before that read and must be picked up by it.
        clock.advance(499);
        QCOMPARE(reads, 2);
        engine = 61000;
        clock.advance(1);
        QCOMPARE(reads, 3);
        QCOMPARE(found, QList<qint64>{61000});
        QVERIFY(!probe.active());
        clock.advance(60000);
        QCOMPARE(reads, 3);
    }

    // The last check runs 16.7 s after the start, after the eleventh retry.
    void givesUpAfterElevenRetries()
    {
        ManualScheduler clock;
        DurationProbe probe;
        int reads = 0;
        bool found = false;
        probe.start(
            [&]() -> std::optional<qint64> {
                ++reads;
                return 0;
            },
            [&](qint64) { found = true; });
        // The delays add up to 200 + 250 * (1 + 2 + ... + 11) = 200 + 16500 = 16700 ms. One
        // millisecond earlier, the first read and ten retries have run.
        clock.advance(16699);
        QCOMPARE(reads, 11);
        clock.advance(1);
        QCOMPARE(reads, 12);
        QCOMPARE(probe.retries(), DurationProbe::kMaxRetries);
        clock.advance(60000);
        QCOMPARE(reads, 12);
        QVERIFY(!found);
    }

    void stopsWhenNothingIsOpenAndRestartsAfresh()
    {
        ManualScheduler clock;
        DurationProbe probe;
        int reads = 0;
        probe.start(
            [&]() -> std::optional<qint64> {
                ++reads;
                return std::nullopt;
            },
            [](qint64) {});
        clock.advance(200);
        QCOMPARE(reads, 1);
        clock.advance(20000);
        QCOMPARE(reads, 1);

        int second = 0;
        // Starting the same probe again must begin at 200 ms with the new callbacks, whatever the
        // earlier run left behind.
        probe.start(
            [&]() -> std::optional<qint64> {
                ++second;
                return 0;
            },
            [](qint64) {});
        clock.advance(450); // 200, then 250
        QCOMPARE(second, 2);
        // A retry is pending here, due 500 ms after the last read, and cancel must drop it.
        probe.cancel();
        clock.advance(20000);
        QCOMPARE(second, 2);
    }
};

QTEST_GUILESS_MAIN(DurationProbeTest)
#include "test_duration_probe.moc"
