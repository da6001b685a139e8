/*
 * Drives the gesture side of the UI kit, from pointer velocity and frame ticks up to nested
 * pagers, with simulated mouse input and a clock moved by hand. A typical pager test presses,
 * moves and releases through KitMouse, which takes the ManualScheduler so that time passes between
 * moves, and then advances the clock to let the settling animation run. The objects under test are
 * not handed the clock, yet they follow it, so it has to exist before they are used. Signal spies
 * keep their entries for the whole test, so later expectations repeat the earlier ones.
 */
#include "kit_mouse.h"
#include "manual_scheduler.h"
#include "spy_ints.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/drag_gesture.h"
#include "ui/kit/pager.h"
#include "ui/kit/pulse.h"
#include "ui/kit/tween_animation.h"
#include "ui/kit/velocity_tracker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest>

namespace {
// Builds a page whose centred button is at least 200×100, so a press in the middle of a 300×200
// pager lands on the button. The counter is held by pointer and must outlive the page; the tests
// declare it before the Pager, so it is destroyed after it.
QWidget *buttonPage(int index, int *clicks)
{
    auto *page = new QWidget();
    auto *layout = new QVBoxLayout(page);
    auto *button = new QPushButton(QString::number(index), page);
    button->setObjectName(QStringLiteral("button%1").arg(index));
    button->setMinimumSize(200, 100);
    QObject::connect(button, &QPushButton::clicked, page, [clicks]() { ++*clicks; });
    layout->addWidget(button, 0, Qt::AlignCenter);
    return page;
}
} // namespace

class UiKitGesturesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;

private Q_SLOTS:
    void init() { clock = std::make_unique<ManualScheduler>(); }
    void cleanup()
    {
        // Widgets waiting on deleteLater() go now, while the clock still exists. Outside an event
        // loop such events stay queued unless their type is asked for, as here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.reset();
    }

    void velocityFromRecentSamples()
    {
        VelocityTracker tracker;
        QCOMPARE(tracker.velocity(), QPointF());
        for (int i = 0; i < 6; ++i) {
            tracker.addPosition(QPointF(10.0 * i, -5.0 * i));
            clock->advance(10);
        }
        // 10 px and -5 px every 10 ms.
        QCOMPARE(tracker.velocity().x(), 1000.0);
        QCOMPARE(tracker.velocity().y(), -500.0);

        // Older than the horizon: left out.
        VelocityTracker horizon;
        // The first sample lies 200 ms before the others. From there the pointer moves 20 px in
        // 100 ms, which gives 200 px/s; counting the first one would add a jump of 500 px.
        horizon.addPosition(0, QPointF(0, 0));
        for (int i = 0; i <= 10; ++i)
            horizon.addPosition(200 + 10 * i, QPointF(500 + 2.0 * i, 0));
        QCOMPARE(horizon.velocity().x(), 200.0);

        // A pause of more than 40 ms: the pointer stopped, no fling.
        VelocityTracker paused;
        paused.addPosition(0, QPointF(0, 0));
        paused.addPosition(10, QPointF(50, 0));
        paused.addPosition(70, QPointF(52, 0));
        QCOMPARE(paused.velocity(), QPointF());

        VelocityTracker wild;
        // 900 px in 1 ms would be 900,000 px/s, so the result is capped.
        wild.addPosition(0, QPointF(0, 0));
        wild.addPosition(1, QPointF(0, 900));
        QCOMPARE(wild.velocity().y(), VelocityTracker::kMaxVelocity);
    }

    void tickerFramesFollowTheClockOrAFixedStep()
    {
        AnimationTicker ticker;
        QList<double> ticks;
        // The argument is the time since start(), not since the previous frame: 16, 32, 48 and not
        // 16, 16, 16.
        connect(&ticker, &AnimationTicker::tick, this, [&](double ms) { ticks << ms; });
        ticker.start();
        clock->advance(16);
        clock->advance(32);
        QCOMPARE(ticks, (QList<double>{16, 32, 48}));
        ticker.stop();
        clock->advance(100);
        QCOMPARE(ticks.size(), 3);

        ticks.clear();
        ticker.setFixedStep(true);
        ticker.start();
        // In fixed-step mode the clock still decides how many frames run, 48 / 16 = 3, but the
        // reported time is the frame count times kFixedStepMs.
        clock->advance(48);
        QCOMPARE(ticks.size(), 3);
        QCOMPARE(ticks.last(), 3 * AnimationTicker::kFixedStepMs);
    }

    void tweenRunsAlongItsCurveAndFinishesOnce()
    {
        TweenAnimation tween;
        tween.setDuration(160);
        tween.setEasing(QEasingCurve::Linear);
        QSignalSpy finished(&tween, &TweenAnimation::finished);
        tween.start(0, 10);
        clock->advance(80);
        QCOMPARE(tween.value(), 5.0);
        clock->advance(200);
        QCOMPARE(tween.value(), 10.0);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!tween.isRunning());

        // With no duration, start() itself sets the end value and sends finished(), before the
        // clock moves.
        tween.setDuration(0);
        tween.start(3, 4);
        QCOMPARE(tween.value(), 4.0);
        QCOMPARE(finished.size(), 2);
    }

    void pulseSwingsUpAndDownUntilStopped()
    {
        Pulse pulse(900);
        pulse.start();
        clock->advance(448); // 28 frames of 16 ms
        QCOMPARE(pulse.value(), 448.0 / 900);
        clock->advance(448);
        QCOMPARE(pulse.value(), 896.0 / 900);
        clock->advance(448); // past the top: on its way down
        // 1344 ms is 444 ms into the way down: 1 - 444 / 900, about 0.507.
        QCOMPARE(pulse.value(), 1.0 - (1344.0 - 900) / 900);
        pulse.start(); // already running: carries on
        clock->advance(16);
        QVERIFY(pulse.value() < 1.0 - (1344.0 - 900) / 900);
        pulse.stop();
        QCOMPARE(pulse.value(), 0.0);
        QVERIFY(!pulse.isRunning());
        clock->advance(100);
        QCOMPARE(pulse.value(), 0.0);
    }

    void pagerReportsTheHalfWayPoint_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<QList<int>>("duringDrag");
        QTest::addColumn<int>("settledOn");
        // Pages are 300 wide: half way is 150. Slow drags (100 ms between
        // moves) end without a fling.
        QTest::newRow("short of half way") << -140 << 7 << 100 << QList<int>{} << 0;
        QTest::newRow("past half way") << -160 << 8 << 100 << QList<int>{1} << 1;
        // Each page is reported as its own half-way mark is passed: 150 px for page 1 and 450 px
        // for page 2.
        QTest::newRow("two pages") << -460 << 23 << 100 << QList<int>{1, 2} << 2;
        // 60 px is a fifth of a page, but 20 px every 10 ms is 2,000 px/s. The fling turns the
        // page, not the distance, so the change is reported after the release.
        QTest::newRow("quick flick") << -60 << 3 << 10 << QList<int>{} << 1;
        QTest::newRow("towards the start") << 200 << 10 << 100 << QList<int>{} << 0;
    }

    void pagerReportsTheHalfWayPoint()
    {
        QFETCH(int, dx);
        QFETCH(int, steps);
        QFETCH(int, stepMs);
        QFETCH(QList<int>, duringDrag);
        QFETCH(int, settledOn);
        int clicks = 0;
        Pager pager(Qt::Horizontal);
        pager.setPages({buttonPage(0, &clicks), buttonPage(1, &clicks), buttonPage(2, &clicks)});
        pager.resize(300, 200);
        pager.show();
        QSignalSpy changed(&pager, &Pager::pageChanged);

        KitMouse::Drag d = KitMouse::press(&pager, QPoint(150, 100));
        // The press must have reached a button, or the check on clicks below would prove nothing.
        QVERIFY(qobject_cast<QPushButton *>(d.target.data()));
        KitMouse::move(d, *clock, QPoint(dx, 0), steps, stepMs);
        QCOMPARE(spiedInts(changed), duringDrag);
        KitMouse::release(d);
        clock->advance(Pager::kSettleMs + 20);
        QCOMPARE(pager.position(), double(settledOn));
        QCOMPARE(pager.currentPage(), settledOn);
        QCOMPARE(changed.isEmpty() ? 0 : changed.last().at(0).toInt(), settledOn);
        // The drag began on a button, which must not click.
        QCOMPARE(clicks, 0);
        QCOMPARE(pager.pageAt(settledOn)->geometry(), QRect(0, 0, 300, 200));
        QVERIFY(pager.pageAt(settledOn)->isVisible());
    }

    void dragTakenBackReportsTheFirstPageAgain()
    {
        int clicks = 0;
        Pager pager(Qt::Horizontal);
        pager.setPages({buttonPage(0, &clicks), buttonPage(1, &clicks)});
        pager.resize(300, 200);
        pager.show();
        QSignalSpy changed(&pager, &Pager::pageChanged);
        KitMouse::Drag d = KitMouse::press(&pager, QPoint(150, 100));
        // 170 px passes half way at 150 and the second move brings the pages back under it. Both
        // crossings are reported before the release, and settling adds no third signal.
        KitMouse::move(d, *clock, QPoint(-170, 0), 5, 100);
        KitMouse::move(d, *clock, QPoint(60, 0), 3, 100);
        QCOMPARE(spiedInts(changed), (QList<int>{1, 0}));
        KitMouse::release(d);
        clock->advance(400);
        QCOMPARE(pager.currentPage(), 0);
        QCOMPARE(spiedInts(changed), (QList<int>{1, 0}));
    }

    void tapsAndSlidersInsidePagesStillWork()
    {
        int clicks = 0;
        Pager pager(Qt::Horizontal);
        auto *sliderPage = new QWidget();
        auto *slider = new QSlider(Qt::Horizontal, sliderPage);
        slider->setGeometry(0, 0, 300, 40);
        pager.setPages({buttonPage(0, &clicks), sliderPage});
        pager.resize(300, 200);
        pager.show();
        auto *button = pager.findChild<QPushButton *>(QStringLiteral("button0"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);

        pager.jumpToPage(1);
        QSignalSpy changed(&pager, &Pager::pageChanged);
        // The drag starts on the slider and goes 200 px to the right. Had the pager taken it, that
        // would be past half way towards page 0.
        KitMouse::drag(&pager, *clock, QPoint(150, 20), QPoint(200, 0), 10, 100);
        clock->advance(400);
        QCOMPARE(pager.currentPage(), 1);
        QVERIFY(changed.isEmpty());
    }

    void nestedPagersSplitTheAxes()
    {
        Pager outer(Qt::Horizontal);
        auto *inner = new Pager(Qt::Vertical);
        inner->setPageBuilder(5, [](int i) { return new QLabel(QString::number(i)); });
        outer.setPages({inner, new QLabel("lyrics")});
        outer.resize(300, 400);
        outer.show();
        QSignalSpy outerChanged(&outer, &Pager::pageChanged);
        QSignalSpy innerChanged(inner, &Pager::pageChanged);

        KitMouse::drag(&outer, *clock, QPoint(150, 300), QPoint(0, -260), 13, 100);
        clock->advance(400);
        QCOMPARE(spiedInts(innerChanged), QList<int>{1});
        QVERIFY(outerChanged.isEmpty());

        // The press lands on the inner pager again, which has to leave this axis to its parent.
        // 200 px is past half of the 300 px width.
        KitMouse::drag(&outer, *clock, QPoint(250, 200), QPoint(-200, 0), 10, 100);
        clock->advance(400);
        QCOMPARE(spiedInts(outerChanged), QList<int>{1});
        QCOMPARE(spiedInts(innerChanged), QList<int>{1});
    }

    void wheelTurnsOnePagePerNotch()
    {
        Pager pager(Qt::Vertical);
        pager.setPageBuilder(3, [](int i) { return new QLabel(QString::number(i)); });
        pager.resize(300, 400);
        pager.show();
        auto wheel = [&](int dy) {
            QWheelEvent event(QPointF(150, 200), pager.mapToGlobal(QPointF(150, 200)), QPoint(), QPoint(0, dy),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&pager, &event);
        };
        // An ordinary wheel notch is 120. Half a notch turns no page but is remembered, so the
        // second -60, 400 ms later, completes it.
        wheel(-60);
        clock->advance(400);
        QCOMPARE(pager.currentPage(), 0);
        wheel(-60);
        clock->advance(400);
        QCOMPARE(pager.currentPage(), 1);
        wheel(-120);
        wheel(-120); // past the end: stays on the last page
        clock->advance(400);
        QCOMPARE(pager.currentPage(), 2);
        // One notch back leaves the last page at once, so the surplus notch past the end was
        // dropped and not saved up.
        wheel(120);
        clock->advance(400);
        QCOMPARE(pager.currentPage(), 1);
    }

    void builtPagesFollowThePosition()
    {
        Pager pager(Qt::Vertical);
        QList<int> built;
        pager.setPageBuilder(50, [&built](int i) {
            built << i;
            return new QLabel(QString::number(i));
        });
        pager.resize(300, 400);
        pager.show();
        QCOMPARE(built, (QList<int>{0, 1}));
        QSignalSpy changed(&pager, &Pager::pageChanged);
        // A jump reports its target alone, not the pages in between, and needs no clock step. The
        // pages built around the old position are let go.
        pager.jumpToPage(10);
        QCOMPARE(spiedInts(changed), QList<int>{10});
        QVERIFY(pager.pageAt(9) && pager.pageAt(10) && pager.pageAt(11));
        QVERIFY(!pager.pageAt(0) && !pager.pageAt(12));
        QCOMPARE(pager.pageAt(10)->geometry(), QRect(0, 0, 300, 400));
        QVERIFY(!pager.pageAt(11)->isVisible());

        // At 176 ms, 11 frames of 16 ms, the position is 10 + 2 × 176 / 300, about 11.17. That is
        // past 10.5 but short of 11.5, so 11 has been reported and 12 has not.
        pager.animateToPage(12, 300, QEasingCurve::Linear);
        clock->advance(176);
        QCOMPARE(spiedInts(changed), (QList<int>{10, 11}));
        clock->advance(200);
        QCOMPARE(spiedInts(changed), (QList<int>{10, 11, 12}));

        // A shorter list keeps the position in range.
        pager.setPageBuilder(3, [](int i) { return new QLabel(QString::number(i)); });
        QCOMPARE(pager.currentPage(), 2);
        QCOMPARE(spiedInts(changed).last(), 2);
        pager.jumpToPage(99);
        QCOMPARE(pager.currentPage(), 2);
    }

    void dragGestureLeavesExcludedWidgetsAlone()
    {
        QWidget root;
        root.resize(300, 300);
        auto *plain = new QWidget(&root);
        plain->setGeometry(0, 0, 300, 100);
        auto *excluded = new QWidget(&root);
        excluded->setGeometry(0, 100, 300, 100);
        DragGesture::exclude(excluded);
        root.show();
        DragGesture gesture(&root, DragGesture::Axis::Free);
        QSignalSpy ended(&gesture, &DragGesture::ended);
        KitMouse::drag(&root, *clock, QPoint(50, 150), QPoint(80, 0), 4, 20);
        QVERIFY(ended.isEmpty());
        KitMouse::drag(&root, *clock, QPoint(50, 50), QPoint(80, 0), 4, 10);
        QCOMPARE(ended.size(), 1);
        // The signal carries the release velocity. 80 px in 40 ms is 2,000 px/s, and the loose
        // bound leaves room for how samples are weighed.
        QVERIFY(ended.first().at(0).toPointF().x() > 1000);
    }
};

QTEST_MAIN(UiKitGesturesTest)
#include "test_ui_kit_gestures.moc"
