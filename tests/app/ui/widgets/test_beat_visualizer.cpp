// The beat visualizer: its beat clock, bars and particles frame by frame,
// the capture of its panel, and that it costs nothing when nobody sees it or
// nothing moves.
#include "manual_scheduler.h"
#include "ui/widgets/beat_visualizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

#include <cmath>
#include <memory>
#include <numbers>

namespace {
// What the visualizer reads through its callbacks. A test changes a field, and the next frame sees
// the new value.
struct Inputs {
    bool playing = true;
    double bpm = 118;
};

// The callbacks keep a reference to `in`, so it must outlive the visualizer. With a parent, the
// unique_ptr owns the widget as well, so it must be declared after the parent: it then goes first
// and leaves the parent's child list, and the widget is not deleted twice.
std::unique_ptr<BeatVisualizer> makeVisualizer(Inputs &in, QWidget *parent = nullptr, qint64 seed = 7)
{
    auto viz = std::make_unique<BeatVisualizer>(118, seed, parent);
    viz->setInputs([&in] { return in.playing; }, [&in] { return in.bpm; });
    return viz;
}
} // namespace

// Tests either call step() to run single frames by hand or advance the manual clock and let the
// widget schedule its own frames. Visualizers are local to each test and so are gone before
// cleanup() removes the clock.
class BeatVisualizerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { clock = std::make_unique<ManualScheduler>(); }
    void cleanup() { clock.reset(); }

    // The level is (sin(2π · beats) + 1) / 2, where beats is the position times the clamped tempo.
    // At 200 a beat lasts 300 ms, so 75 ms is a quarter beat (level 1) and 225 ms is three
    // quarters (level 0). At 120 it lasts 500 ms, and 250 ms is the middle, 0.5.
    void beatFollowsPositionAndClampedTempo_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<double>("level");
        // A quarter beat in, the beat is at its top; the tempo is clamped first.
        QTest::addRow("start of the track") << 118.0 << qint64(0) << 0.5;
        QTest::addRow("40 plays as 60") << 40.0 << qint64(250) << 1.0;
        QTest::addRow("60") << 60.0 << qint64(250) << 1.0;
        QTest::addRow("300 plays as 200") << 300.0 << qint64(75) << 1.0;
        QTest::addRow("200, three quarters") << 200.0 << qint64(225) << 0.0;
        QTest::addRow("120, half a beat") << 120.0 << qint64(250) << 0.5;
    }

    void beatFollowsPositionAndClampedTempo()
    {
        QFETCH(double, bpm);
        QFETCH(qint64, positionMs);
        QFETCH(double, level);
        Inputs in{true, bpm};
        auto viz = makeVisualizer(in);
        viz->setPosition(positionMs);
        viz->step();
        QVERIFY2(qAbs(viz->beatLevel() - level) < 1e-9, qPrintable(QString::number(viz->beatLevel())));
        // One step() is one frame of 1/60 s, whatever the position is.
        QVERIFY(qAbs(viz->clock() - 1.0 / 60) < 1e-12);
        QCOMPARE(BeatVisualizer::clampedBpm(bpm), qBound(60.0, bpm, 200.0));
    }

    // While paused, each frame multiplies the level by 0.92 and moves every bar 22 % of the way to
    // its rest height of 0.08.
    void pausedDecaysAndBarsEaseToRest()
    {
        Inputs in{true, 120};
        auto viz = makeVisualizer(in);
        viz->setPosition(125); // level 1
        viz->step();
        QVERIFY(qAbs(viz->beatLevel() - 1.0) < 1e-9);
        const auto before = viz->bars();
        // No call is needed to pause: the next step() asks the callback.
        in.playing = false;
        viz->step();
        QVERIFY(qAbs(viz->beatLevel() - 0.92) < 1e-12);
        for (int i = 0; i < BeatVisualizer::kBars; ++i)
            QVERIFY(qAbs(viz->bars()[size_t(i)] - (before[size_t(i)] * 0.78 + 0.08 * 0.22)) < 1e-12);
        viz->step();
        QVERIFY(qAbs(viz->beatLevel() - 0.92 * 0.92) < 1e-12);
        // With the two frames above this makes 102 paused frames. 0.92 to the power of 102 is
        // about 0.0002, below the limit of 0.001, and the bars, at 0.78 per frame, are at rest
        // long before.
        for (int k = 0; k < 100; ++k)
            viz->step();
        for (double bar : viz->bars())
            QVERIFY(qAbs(bar - 0.08) < 1e-3);
        QVERIFY(viz->beatLevel() < 1e-3);
    }

    // Works out the bar formula independently and compares one frame. Position 1700 ms at 90 beats
    // per minute is 2.55 beats, turned into the angle p.
    void barsFollowTheirTargetsWhilePlaying()
    {
        Inputs in{true, 90};
        const qint64 seed = 12345;
        auto viz = makeVisualizer(in, nullptr, seed);
        viz->setPosition(1700);
        viz->step();
        const double p = 1.7 * (90.0 / 60) * 2 * std::numbers::pi;
        const double level = (std::sin(p) + 1) / 2;
        // First, middle and last bar. The wobble shrinks along the row by 1 - i/32, so it counts
        // fully at bar 0 and by only 0.03 at bar 31.
        for (int i : {0, 13, 31}) {
            const double s = std::sin((i / 32.0 + 1) * p + seed * 0.17 + i);
            const double t = level * 0.55 + 0.15 + std::abs(s) * 0.35 * (1 - i / 32.0);
            // Bars start at 0.1 and cover 22 % of the distance to their target in one frame. A
            // target of 0.6 would give 0.078 + 0.132 = 0.21.
            QVERIFY(qAbs(viz->bars()[size_t(i)] - (0.1 * 0.78 + t * 0.22)) < 1e-9);
        }
    }

    // Playback is off, so everything that moves comes from the tap. The longest life in the burst
    // decides when the last particle must be gone.
    void tapSpraysParticlesThatDie()
    {
        Inputs in{false, 118};
        auto viz = makeVisualizer(in);
        viz->spawnAt(QPointF(50, 60));
        QCOMPARE(viz->particles().size(), size_t(BeatVisualizer::kBurst));
        double longest = 0;
        for (const VizParticle &p : viz->particles()) {
            QVERIFY(p.life >= 0.8 && p.life < 2.0);
            QVERIFY(p.hue >= 0 && p.hue < 360);
            QVERIFY(p.radius >= 3 && p.radius < 11);
            QCOMPARE(p.x, 50.0);
            longest = qMax(longest, p.life);
        }
        // One frame moves each by its speed for 1/60 s and pulls it down.
        const VizParticle first = viz->particles().front();
        viz->step();
        const VizParticle moved = viz->particles().front();
        QVERIFY(qAbs(moved.x - (50 + first.vx / 60)) < 1e-9);
        QVERIFY(qAbs(moved.vy - (first.vy + 0.2)) < 1e-9);
        QVERIFY(qAbs(moved.radius - first.radius * 0.995) < 1e-12);
        // Life is in seconds, so 1.5 s means 90 frames. The tiny subtraction keeps rounding error
        // from turning an exact 90 into 91.
        const int framesToDie = int(std::ceil(longest * 60 - 1e-9));
        // One frame has already run above, so this loop starts at 1 and ends one frame before the
        // longest life is over. At least one particle must still be there.
        for (int k = 1; k < framesToDie - 1; ++k)
            viz->step();
        QVERIFY(!viz->particles().empty());
        // One frame reaches the end of the longest life; the other two leave room for rounding.
        for (int k = 0; k < 3; ++k)
            viz->step();
        QVERIFY(viz->particles().empty());
    }

    void tapsKickOnlyTheMiddleBars()
    {
        Inputs in{false, 118};
        auto viz = makeVisualizer(in);
        // No frame runs between the taps, so nothing eases back and the kicked bars are read at
        // their top value.
        for (int k = 0; k < 10; ++k)
            viz->spawnAt(QPointF(10, 10));
        // Bars 8 to 19 stand at 1.0, and the others keep their starting height of 0.1.
        for (int i = 0; i < BeatVisualizer::kBars; ++i)
            QCOMPARE(viz->bars()[size_t(i)], i >= 8 && i <= 19 ? 1.0 : 0.1);
    }

    void pressAndDragSpray()
    {
        Inputs in{false, 118};
        auto viz = makeVisualizer(in);
        viz->resize(400, 120);
        // Sends the event straight to the widget. As in Qt's own events, a move has no button that
        // caused it; the buttons argument tells which ones are held, and that is what separates a
        // drag from hovering.
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, viz->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
            QApplication::sendEvent(viz.get(), &e);
        };
        send(QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton);
        QCOMPARE(viz->particles().size(), size_t(BeatVisualizer::kBurst));
        QCOMPARE(viz->particles().back().x, 100.0);
        send(QEvent::MouseMove, QPointF(101, 50), Qt::LeftButton); // a tremble is no drag
        QCOMPARE(viz->particles().size(), size_t(BeatVisualizer::kBurst));
        // Each of these two moves goes about 40 pixels and adds a burst, which makes three with
        // the press.
        send(QEvent::MouseMove, QPointF(140, 60), Qt::LeftButton);
        send(QEvent::MouseMove, QPointF(180, 70), Qt::LeftButton);
        QCOMPARE(viz->particles().size(), size_t(3 * BeatVisualizer::kBurst));
        QCOMPARE(viz->particles().back().y, 70.0);
        send(QEvent::MouseButtonRelease, QPointF(180, 70), Qt::NoButton);
        send(QEvent::MouseMove, QPointF(220, 70), Qt::NoButton); // hovering sprays nothing
        QCOMPARE(viz->particles().size(), size_t(3 * BeatVisualizer::kBurst));
    }

    void particlesAreCapped()
    {
        Inputs in{false, 118};
        auto viz = makeVisualizer(in);
        // Five bursts more than fit as whole ones, so the limit is passed even when it is not a
        // multiple of the burst size.
        const int bursts = int(BeatVisualizer::kMaxParticles) / BeatVisualizer::kBurst + 5;
        // The first burst starts at x = 1 and all later ones at x = 100, so the position tells old
        // particles from new ones.
        viz->spawnAt(QPointF(1, 1));
        const VizParticle oldest = viz->particles().front();
        for (int k = 1; k < bursts; ++k)
            viz->spawnAt(QPointF(100, 100));
        QCOMPARE(viz->particles().size(), BeatVisualizer::kMaxParticles);
        // The oldest went first; the newest burst is whole.
        QVERIFY(viz->particles().front().x != oldest.x);
        QCOMPARE(viz->particles().back().x, 100.0);
    }

    // A capture gives a null image unless the panel is visible, both before its first show and
    // after it is hidden.
    void captureNeedsThePanelOnScreen()
    {
        Inputs in{true, 118};
        QWidget window;
        window.resize(400, 120);
        auto viz = makeVisualizer(in, &window);
        viz->setGeometry(0, 0, 400, 120);
        QVERIFY(viz->captureImage().isNull()); // not shown yet
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = viz->captureImage();
        QCOMPARE(shot.size(), QSize(400, 120));
        // The image has one pixel per logical pixel, so the coordinates below can be used
        // directly.
        QCOMPARE(shot.devicePixelRatio(), 1.0);
        QCOMPARE(qAlpha(shot.pixel(200, 60)), 255);
        QCOMPARE(qAlpha(shot.pixel(0, 0)), 0); // rounded corner
        viz->hide();
        QVERIFY(viz->captureImage().isNull());
    }

    // Frames come from the manual clock here, so their count can be checked exactly while nothing
    // should move, and pending() shows whether a timer was left behind.
    void noFramesWhenHiddenOrSettled()
    {
        Inputs in{true, 118};
        QWidget window;
        window.resize(400, 120);
        auto viz = makeVisualizer(in, &window);
        viz->setGeometry(0, 0, 400, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        clock->advance(1000);
        // A second holds about 60 frames at 1/60 s each; 50 leaves some slack.
        QVERIFY(viz->frames() > 50);
        QVERIFY(viz->isAnimating());

        // Hidden: no frame and no timer.
        window.hide();
        QVERIFY(!viz->isAnimating());
        const qint64 hiddenAt = viz->frames();
        clock->advance(5000);
        QCOMPARE(viz->frames(), hiddenAt);
        QCOMPARE(clock->pending(), 0);
        // Showing the window is enough to start the frames again; wake() is not called.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        clock->advance(100);
        QVERIFY(viz->frames() > hiddenAt);

        // Paused: frames until everything has come to rest, then none.
        in.playing = false;
        // Three seconds are ample: from a level of 1, a factor of 0.92 per frame falls below 0.001
        // after 83 frames, about 1.4 s.
        clock->advance(3000);
        QVERIFY(!viz->isAnimating());
        QCOMPARE(clock->pending(), 0);
        const qint64 restAt = viz->frames();
        clock->advance(5000);
        QCOMPARE(viz->frames(), restAt);
        QVERIFY(viz->beatLevel() < 1e-3);

        // A tap brings frames back until its particles are gone.
        viz->spawnAt(QPointF(20, 20));
        clock->advance(100);
        QVERIFY(viz->frames() > restAt);
        // Particles live for less than two seconds, so all of them have died by now.
        clock->advance(3000);
        QVERIFY(viz->particles().empty());
        QVERIFY(!viz->isAnimating());

        // Playback starting wakes it.
        in.playing = true;
        // At rest no frame is scheduled that would read the changed flag, so whoever starts
        // playback must call wake().
        viz->wake();
        const qint64 wokenAt = viz->frames();
        clock->advance(100);
        QVERIFY(viz->frames() > wokenAt);
    }

private:
    std::unique_ptr<ManualScheduler> clock;
};

QTEST_MAIN(BeatVisualizerTest)
#include "test_beat_visualizer.moc"
