// The moving cover: its tilt from the accelerometer, how it looks at a given
// tilt, and the sysfs accelerometer behind it.
#include "manual_scheduler.h"
#include "platform/accelerometer.h"
#include "platform/iio_accelerometer.h"
#include "ui/widgets/gyro_parallax_cover.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Readings on demand.
class FakeAccelerometer : public Accelerometer {
public:
    void start(qint64 periodUs) override { startedUs = periodUs; }
    void stop() override { stopped = true; }
    // Emits directly, and the tests read the cover's tilt right after the call, without running an
    // event loop.
    void send(double x, double y, double z = 0) { Q_EMIT reading(AccelerometerReading{x, y, z}); }
    // Stays -1 until start() is called, then holds the period that was asked for.
    qint64 startedUs = -1;
    bool stopped = false;
};

// What the cover under test got from the factory.
QPointer<FakeAccelerometer> lastSensor;

// Opening for writing truncates, so a second call replaces the value. A QVERIFY that fails here
// returns only from this function: the test is marked failed, but the caller runs on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Alphas are kept in 16 bits.
bool near(double a, double b) { return qAbs(a - b) < 1e-3; }

// The sum of three channels, 0 to 765, so a margin of 6 is about 2 per channel.
int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }
} // namespace

// Covers three layers: the mapping from reading to tilt, the painting at a fixed tilt, and the
// polling of sysfs files. Covers get their sensor from the factory set in init(), and time moves
// only when a test advances the manual clock, so no case waits in real time.
class ParallaxCoverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // A new scheduler for each test, so pending() counts only the timers that test has caused.
        clock = std::make_unique<ManualScheduler>();
        Accelerometer::setFactory([]() -> std::unique_ptr<Accelerometer> {
            auto sensor = std::make_unique<FakeAccelerometer>();
            // The cover takes ownership; this pointer only watches and turns null once the sensor
            // is destroyed.
            lastSensor = sensor.get();
            return sensor;
        });
    }

    void cleanup()
    {
        Accelerometer::setFactory({});
        clock.reset();
    }

    // The expected values follow from h = -x / 9.8 * 0.22 and v = (y / 9.8 - 0.35) * 0.22, with
    // 0.22 the largest tilt. Upright, y = 9.8 gives 0.65 * 0.22 = 0.143; flat on a table, y = 0
    // gives -0.077.
    void tiltFollowsEachReading_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("v");
        QTest::addRow("flat on a table") << 0.0 << 0.0 << 0.0 << -0.35 * 0.22;
        QTest::addRow("tilted fully left") << -9.8 << 0.0 << 0.22 << -0.077;
        QTest::addRow("tilted fully right") << 9.8 << 0.0 << -0.22 << -0.077;
        QTest::addRow("upright") << 0.0 << 9.8 << 0.0 << 0.143;
        // y / 9.8 - 0.35 is -1.35 here, so the difference is limited to -1 as well, giving -0.22.
        QTest::addRow("upside down") << 0.0 << -9.8 << 0.0 << -0.22;
        // y is limited to one gravity before 0.35 is taken off: 40 counts as 9.8 and gives 0.143,
        // not the full 0.22.
        QTest::addRow("shaken beyond gravity") << -30.0 << 40.0 << 0.22 << 0.143;
        QTest::addRow("shaken the other way") << 25.0 << -50.0 << -0.22 << -0.22;
        // y = 0.35 * 9.8 is the neutral pose, where the vertical tilt vanishes.
        QTest::addRow("half way") << -4.9 << 0.35 * 9.8 << 0.11 << 0.0;
    }

    void tiltFollowsEachReading()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, h);
        QFETCH(double, v);
        GyroParallaxCover cover(QString(), 24, 0.22);
        QVERIFY(cover.listening());
        QCOMPARE(lastSensor->startedUs, GyroParallaxCover::kSamplingPeriodUs);
        // Until the first reading the tilt is exactly zero, not the -0.077 that a device lying
        // flat would give.
        QCOMPARE(cover.tiltH(), 0.0);
        QCOMPARE(cover.tiltV(), 0.0);
        lastSensor->send(3, 3); // an earlier reading is simply replaced
        lastSensor->send(x, y, 9.8);
        QVERIFY(qAbs(cover.tiltH() - h) < 1e-9);
        QVERIFY2(qAbs(cover.tiltV() - v) < 1e-9, qPrintable(QString::number(cover.tiltV())));
        // The small allowance is for rounding at the limit itself.
        QVERIFY(qAbs(cover.tiltH()) <= 0.22 + 1e-12 && qAbs(cover.tiltV()) <= 0.22 + 1e-12);
    }

    void noAccelerometerStaysFlat()
    {
        // A null sensor is how the factory says there is none; the cover must then stay usable,
        // flat and without a timer.
        Accelerometer::setFactory([] { return std::unique_ptr<Accelerometer>(); });
        GyroParallaxCover cover(QString(), 24, 0.22);
        QVERIFY(!cover.listening());
        QCOMPARE(cover.tiltH(), 0.0);
        QCOMPARE(cover.tiltV(), 0.0);
        QCOMPARE(clock->pending(), 0);
        QVERIFY(GyroParallaxCover::tiltTransform(0, 0, {100, 100}).isIdentity());
    }

    void stopsListeningWhenGone()
    {
        QPointer<FakeAccelerometer> sensor;
        {
            GyroParallaxCover cover(QString(), 24, 0.22);
            // A second watching pointer, taken inside the block so that it can be checked after
            // the cover has been destroyed.
            sensor = lastSensor;
            QVERIFY(sensor && !sensor->stopped);
        }
        QVERIFY(!sensor); // owned by the cover, gone with it
    }

    void lookAtRestAndTilted()
    {
        const GyroParallaxCover::Look rest = GyroParallaxCover::lookFor(0, 0);
        QVERIFY(near(rest.cyanGlow.alphaF(), 0.35));
        // rgb() reports an opaque alpha in the top byte, so the mask leaves only the colour.
        QCOMPARE(rest.cyanGlow.rgb() & 0xFFFFFF, 0x7DD3FCu);
        QCOMPARE(rest.cyanOffset, QPointF(0, 0));
        QVERIFY(near(rest.pinkGlow.alphaF(), 0.2));
        QCOMPARE(rest.pinkGlow.rgb() & 0xFFFFFF, 0xF472B6u);
        QVERIFY(near(rest.rimBorder.alphaF(), 0.18));
        // Streak positions scale with the width: the first is at 0.15 * 200 = 30 and the one at
        // index 5 at 0.85 * 200 = 170.
        const auto flat = GyroParallaxCover::streakStarts(0, 200);
        QCOMPARE(flat[0], 30.0);
        QCOMPARE(flat[5], (0.15 + 0.7) * 200);

        // For h = 0.22 the cyan glow moves 40 * 0.22 = 8.8 and the pink one the opposite way, 30 *
        // 0.22 = 6.6. The cyan alpha rises from 0.35 to 0.57 and the rim's from 0.18 to 0.235,
        // while the pink alpha follows v.
        const GyroParallaxCover::Look tilted = GyroParallaxCover::lookFor(0.22, 0.143);
        QVERIFY(qAbs(tilted.cyanOffset.x() - 8.8) < 1e-9);
        QVERIFY(qAbs(tilted.pinkOffset.x() + 6.6) < 1e-9);
        QVERIFY(near(tilted.cyanGlow.alphaF(), 0.57));
        QVERIFY(near(tilted.rimBorder.alphaF(), 0.235));
        QVERIFY(near(tilted.pinkGlow.alphaF(), 0.143 * 0.3 + 0.2));
        QVERIFY(qAbs(tilted.cyanOffset.y() - 40 * 0.143) < 1e-9 && qAbs(tilted.pinkOffset.y() + 24 * 0.143) < 1e-9);
        const auto shifted = GyroParallaxCover::streakStarts(0.22, 200);
        // All streaks shift by the same 40 * 0.22 = 8.8, so their spacing is kept.
        for (size_t i = 0; i < shifted.size(); ++i)
            QVERIFY(qAbs(shifted[i] - flat[i] - 8.8) < 1e-9);
    }

    void faceWithoutPictureAtFixedTilt()
    {
        const int side = 200;
        GyroParallaxCover cover(QString(), 24, 0.22);
        // Rendered before any reading has been sent, hence at zero tilt.
        const QImage flat = cover.renderFace(side);
        // Rounded corners: nothing outside them.
        QCOMPARE(qAlpha(flat.pixel(1, 1)), 0);
        QCOMPARE(qAlpha(flat.pixel(side - 2, side - 2)), 0);
        // The dark gradient: lighter and bluer at the top-left than at the bottom-right.
        const QRgb topLeft = flat.pixel(40, 40), bottomRight = flat.pixel(side - 40, side - 40);
        QCOMPARE(qAlpha(topLeft), 255);
        QVERIFY(brightness(topLeft) > brightness(bottomRight));
        QVERIFY(qBlue(topLeft) > qRed(topLeft));
        // A streak is a light line at 0.15 of the width; beside it the face is darker.
        QVERIFY(brightness(flat.pixel(30, 100)) > brightness(flat.pixel(34, 100)) + 6);

        // This y is the neutral pose, so only the horizontal tilt acts and the streaks move by h
        // alone.
        lastSensor->send(-9.8, 0.35 * 9.8); // h = 0.22, v = 0
        const QImage tilted = cover.renderFace(side);
        // The streaks moved 8.8 px to the right.
        QVERIFY(brightness(tilted.pixel(39, 100)) > brightness(tilted.pixel(34, 100)) + 6);
        // The first streak went from 30 to 38.8, so its old place must now look like the plain
        // face beside it.
        QVERIFY(qAbs(brightness(tilted.pixel(30, 100)) - brightness(tilted.pixel(26, 100))) < 6);
    }

    void tiltTransformTurnsAboutTheCentre()
    {
        const QPointF centre(150, 150);
        const QTransform t = GyroParallaxCover::tiltTransform(0.22, 0, centre);
        // A projective transform is what gives perspective; a plain rotation, scale or shear would
        // report a simpler type.
        QVERIFY(t.type() == QTransform::TxProject);
        QCOMPARE(t.map(centre), centre);
        // Turned about the vertical axis: one side comes nearer and grows,
        // the other recedes; the horizontal middle line stays level.
        const QPointF left = t.map(QPointF(50, 150)), right = t.map(QPointF(250, 150));
        QVERIFY(qAbs(left.y() - 150) < 1e-9 && qAbs(right.y() - 150) < 1e-9);
        // The same 200 px vertical span is measured at x = 50 and at x = 250; without perspective
        // both would come out equal.
        const qreal leftHeight = t.map(QPointF(50, 250)).y() - t.map(QPointF(50, 50)).y();
        const qreal rightHeight = t.map(QPointF(250, 250)).y() - t.map(QPointF(250, 50)).y();
        // Only the difference is required, so this check leaves open which side is the nearer one.
        QVERIFY(qAbs(leftHeight - rightHeight) > 5);
        // The widget paints the tilted frame without failing.
        GyroParallaxCover cover(QString(), 24, 0.22);
        cover.resize(300, 300);
        // Tilts both axes at once, h = 0.22 and v = 0.143, unlike the transform above.
        lastSensor->send(-9.8, 9.8);
        const QImage shown = cover.grab().toImage();
        // The centre is the fixed point of the tilt, so the cover must still be opaque there.
        QCOMPARE(qAlpha(shown.pixel(150, 150)), 255);
    }

    void glowsFadeOutInsideTheirRoom()
    {
        // 200 square with 40 of room: the glow shows just outside the cover
        // and has faded to nothing at the view's edge.
        GyroParallaxCover cover(QString(), 24, 0.22);
        cover.setGlowRoom(40);
        // 280 is the 200 px cover plus 40 px of room on each side, which puts its left edge at x =
        // 40.
        cover.resize(280, 280);
        const QImage shown = cover.grab().toImage();
        QVERIFY(qAlpha(shown.pixel(140, 140)) == 255);
        // Six pixels outside the left edge, where only the glow can paint.
        QVERIFY(qAlpha(shown.pixel(34, 140)) > 20);
        QCOMPARE(qAlpha(shown.pixel(0, 140)), 0);
        QCOMPARE(qAlpha(shown.pixel(140, 279)), 0);
        // No room: nothing shows beyond the rounded corner.
        cover.setGlowRoom(0);
        cover.resize(200, 200);
        const QImage tight = cover.grab().toImage();
        QCOMPARE(qAlpha(tight.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(tight.pixel(100, 100)), 255);
    }

    void readsTheSysfsAccelerometer()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(!IioAccelerometer::find(root.path())); // empty: none
        // A device without accelerations (a light sensor) does not count.
        QDir(root.path()).mkpath(QStringLiteral("iio:device0"));
        // Has the directory name of a device but no acceleration files, so find() must look at the
        // contents and not just the name.
        writeFile(root.filePath(QStringLiteral("iio:device0/in_illuminance_raw")), "12\n");
        QVERIFY(!IioAccelerometer::find(root.path()));

        const QString dev = root.filePath(QStringLiteral("iio:device1"));
        QDir().mkpath(dev);
        // The raw value is multiplied by the scale: -512 * 0.00957 is about -4.9 and 1024 *
        // 0.00957 about 9.8.
        writeFile(dev + QStringLiteral("/in_accel_x_raw"), "-512\n");
        writeFile(dev + QStringLiteral("/in_accel_y_raw"), "1024\n");
        writeFile(dev + QStringLiteral("/in_accel_z_raw"), "0\n");
        writeFile(dev + QStringLiteral("/in_accel_scale"), "0.009570\n");
        std::unique_ptr<IioAccelerometer> sensor = IioAccelerometer::find(root.path());
        QVERIFY(sensor);
        // Finding a device must not start polling; only start() may set a timer.
        QVERIFY(!sensor->isPolling());
        QCOMPARE(clock->pending(), 0);

        QList<AccelerometerReading> got;
        connect(sensor.get(), &Accelerometer::reading, this, [&got](AccelerometerReading r) { got << r; });
        sensor->start(GyroParallaxCover::kSamplingPeriodUs);
        // Brackets the sampling period: nothing after 66 ms, the first reading at 67 ms.
        clock->advance(66);
        QCOMPARE(got.size(), 0);
        clock->advance(1);
        QCOMPARE(got.size(), 1);
        QVERIFY(qAbs(got[0].x + 512 * 0.00957) < 1e-9);
        QVERIFY(qAbs(got[0].y - 1024 * 0.00957) < 1e-9);
        QCOMPARE(got[0].z, 0.0);

        // An offset is added before scaling; an unreadable value skips the reading.
        writeFile(dev + QStringLiteral("/in_accel_offset"), "2\n");
        // The offset file appeared after start() and still counts, so the files are read again for
        // each reading: (-512 + 2) * 0.00957.
        clock->advance(67);
        QCOMPARE(got.size(), 2);
        QVERIFY(qAbs(got[1].x + 510 * 0.00957) < 1e-9);
        writeFile(dev + QStringLiteral("/in_accel_y_raw"), "garbage\n");
        clock->advance(67);
        QCOMPARE(got.size(), 2);

        sensor->stop();
        QVERIFY(!sensor->isPolling());
        // Many periods long, so a timer that survived stop() would show up as extra readings.
        clock->advance(1000);
        QCOMPARE(got.size(), 2);
        QCOMPARE(clock->pending(), 0);
    }

    void skipsUnreadableAxisFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // what in_accel_y_raw holds
        QTest::addColumn<bool>("asDirectory");
        QTest::addColumn<bool>("removed");
        QTest::addRow("empty") << QByteArray() << false << false;
        // It begins with a valid number, but the whole content has to parse.
        QTest::addRow("not a number") << QByteArray("12 34\n") << false << false;
        // This text can parse as a double, so a separate check for finite values is needed.
        QTest::addRow("not finite") << QByteArray("inf\n") << false << false;
        // A hundred ones would parse as a finite number, so it is the length that rejects it.
        QTest::addRow("longer than an attribute") << QByteArray(100, '1') << false << false;
        QTest::addRow("a directory") << QByteArray() << true << false;
        QTest::addRow("gone") << QByteArray() << false << true;
    }

    void skipsUnreadableAxisFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, asDirectory);
        QFETCH(bool, removed);
        QTemporaryDir root;
        const QString dev = root.filePath(QStringLiteral("iio:device0"));
        QDir().mkpath(dev);
        // No scale or offset file is written, so the raw numbers are expected unchanged, as the
        // final -3.0 shows.
        for (const char *axis : {"x", "y", "z"})
            writeFile(dev + QStringLiteral("/in_accel_%1_raw").arg(QLatin1String(axis)), "7\n");
        std::unique_ptr<IioAccelerometer> sensor = IioAccelerometer::find(root.path());
        QVERIFY(sensor);
        // Shows that the device reads well beforehand, so the later failure comes from the y file
        // alone.
        QVERIFY(sensor->read());

        const QString y = dev + QStringLiteral("/in_accel_y_raw");
        QVERIFY(QFile::remove(y));
        if (asDirectory)
            QVERIFY(QDir().mkdir(y));
        else if (!removed)
            writeFile(y, content);
        QVERIFY(!sensor->read());
        QList<AccelerometerReading> got;
        connect(sensor.get(), &Accelerometer::reading, this, [&got](AccelerometerReading r) { got << r; });
        sensor->start(GyroParallaxCover::kSamplingPeriodUs);
        // Seven periods of 67 ms fit in 500 ms, and each of them has to be skipped silently.
        clock->advance(500);
        QCOMPARE(got.size(), 0);
        // Failed reads must not end the polling, or the sensor could not recover below.
        QVERIFY(sensor->isPolling());

        // Readings come back with a proper value.
        if (asDirectory)
            QVERIFY(QDir().rmdir(y));
        writeFile(y, "-3\n");
        // The clock goes from 500 to 567 ms, which takes in the poll due at 536 but not the one at
        // 603, hence exactly one reading.
        clock->advance(67);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].y, -3.0);
    }

private:
    std::unique_ptr<ManualScheduler> clock;
};

QTEST_MAIN(ParallaxCoverTest)
#include "test_parallax_cover.moc"
