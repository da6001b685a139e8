// The steps of the crossfade and the wake fade-in.
#include "domain/playback/volume_fades.h"

#include <QtTest>

class VolumeFadesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepLength_data()
    {
        QTest::addColumn<int>("crossfadeMs");
        QTest::addColumn<qint64>("stepMs");
        QTest::newRow("off: the shortest step") << 0 << qint64(20);
        QTest::newRow("short") << 200 << qint64(20);
        QTest::newRow("a half rounds up") << 1000 << qint64(63);
        QTest::newRow("three seconds") << 3000 << qint64(188);
        QTest::newRow("twelve seconds: the longest") << 12000 << qint64(400);
    }
    void stepLength()
    {
        QFETCH(int, crossfadeMs);
        QFETCH(qint64, stepMs);
        QCOMPARE(VolumeFades::stepMs(crossfadeMs), stepMs);
    }

    void levels()
    {
        QCOMPARE(VolumeFades::kSteps, 8);
        QCOMPARE(VolumeFades::outLevel(1, 0.8), 0.7);
        QCOMPARE(VolumeFades::outLevel(4, 0.8), 0.4);
        QCOMPARE(VolumeFades::outLevel(8, 0.8), 0.0);
        QCOMPARE(VolumeFades::inLevel(2, 0.8), 0.2);
        QCOMPARE(VolumeFades::inLevel(8, 0.8), 0.8);
    }

    void wake()
    {
        QCOMPARE(VolumeFades::wakeLevel(0, 0.6), 0.0);
        QCOMPARE(VolumeFades::wakeLevel(15000, 0.6), 0.3);
        QCOMPARE(VolumeFades::wakeLevel(45000, 0.6), 0.6);
        QCOMPARE(VolumeFades::wakeLevel(-200, 0.6), 0.0);
        QVERIFY(!VolumeFades::wakeDone(29999));
        QVERIFY(VolumeFades::wakeDone(30000));
    }
};

QTEST_GUILESS_MAIN(VolumeFadesTest)
#include "test_volume_fades.moc"
