// The shown position: engine reports held back while dragging and right
// after a seek; targets clamped to the duration.
#include "domain/playback/shown_position.h"

#include <QtTest>

class ShownPositionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clamp_data()
    {
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("clamped");
        QTest::newRow("past the end") << qint64(600000) << qint64(240000) << qint64(240000);
        QTest::newRow("before the start") << qint64(-5000) << qint64(240000) << qint64(0);
        QTest::newRow("inside") << qint64(1000) << qint64(240000) << qint64(1000);
        QTest::newRow("unknown duration, negative") << qint64(-5000) << qint64(0) << qint64(0);
        QTest::newRow("unknown duration, far") << qint64(999999) << qint64(0) << qint64(999999);
    }
    void clamp()
    {
        QFETCH(qint64, target);
        QFETCH(qint64, duration);
        QFETCH(qint64, clamped);
        QCOMPARE(ShownPosition::clamp(target, duration), clamped);
    }

    void seekGuardHoldsReportsFor450Ms()
    {
        ShownPosition position;
        QVERIFY(position.takeReport(1000, 0));
        position.seekStarted(30000, 10000);
        QCOMPARE(position.ms(), 30000);
        QCOMPARE(position.guardUntilMs(), std::optional<qint64>(10450));
        QVERIFY(!position.takeReport(1200, 10449));
        QCOMPARE(position.ms(), 30000);
        QVERIFY(position.takeReport(30100, 10450));
        QCOMPARE(position.ms(), 30100);
    }

    void dragHoldsReportsAndClamps()
    {
        ShownPosition position;
        position.beginScrub();
        QVERIFY(!position.takeReport(5000, 0));
        position.updateScrub(90000, 60000);
        QCOMPARE(position.ms(), 60000);
        position.updateScrub(-10, 0); // unknown duration: as given
        QCOMPARE(position.ms(), -10);
        position.endScrub();
        QVERIFY(position.takeReport(5000, 0));
        position.seekStarted(100, 0);
        position.beginScrub();
        position.reset();
        QCOMPARE(position.ms(), 0);
        QVERIFY(!position.scrubbing());
        QVERIFY(!position.guardUntilMs());
    }
};

QTEST_GUILESS_MAIN(ShownPositionTest)
#include "test_shown_position.moc"
