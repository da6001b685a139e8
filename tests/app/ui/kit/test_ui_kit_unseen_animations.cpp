// Animations cost nothing while nobody can see them: tickers pause while
// their view is hidden, covered by a page or in a minimised window, and come
// back when it can be seen again.
#include "manual_scheduler.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/pulse.h"
#include "ui/kit/tween_animation.h"
#include "ui/kit/view_activity.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// No test hands the ManualScheduler to its ticker, tween or pulse, yet clock->advance drives them
// all. Frame counts are therefore exact: at the default 16 ms per frame, 160 ms gives 10 frames.
class UnseenAnimationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<QWidget> window;
    // Not owned here: the view is a child of a box inside the window, so it dies with the window.
    // A test may hide it but must not delete it.
    QWidget *view = nullptr;

    // Frames delivered over `ms` of manual time.
    static int framesOver(ManualScheduler &clock, AnimationTicker &ticker, qint64 ms)
    {
        // The ticker's counter runs for its whole life, so the difference is taken around the
        // advance. The cast to int lets QCOMPARE set the result against plain int literals, as it
        // wants both sides of one type.
        const qint64 before = ticker.frames();
        clock.advance(ms);
        return int(ticker.frames() - before);
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        auto *layout = new QVBoxLayout(window.get());
        auto *box = new QWidget(window.get());
        layout->addWidget(box);
        // The view sits in a box and not directly in the window, so a test can hide an ancestor of
        // the view while the window itself stays open.
        view = new QWidget(box);
        view->resize(100, 40);
        window->show();
        // Tickers run only for a view that can be seen, so the window has to be on screen before a
        // test starts counting frames.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window goes before the scheduler, so whatever hangs below the view, such as a Pulse
        // created with it as parent, is destroyed while the clock still exists.
        window.reset();
        clock.reset();
    }

    void aTickerFollowsTheNearestWidgetAmongItsParents()
    {
        auto *pulse = new Pulse(900, view);
        QCOMPARE(pulse->ticker()->view(), view);
        AnimationTicker loose;
        QCOMPARE(loose.view(), nullptr);
        // With no widget to follow, a ticker counts as visible, so it would run instead of waiting
        // for a view that never appears.
        QVERIFY(loose.viewActive());
    }

    void hidingTheViewOrAnAncestorStopsFramesAndShowingResumesThem_data()
    {
        QTest::addColumn<bool>("ancestor");
        QTest::newRow("the view") << false;
        QTest::newRow("an ancestor") << true;
    }

    void hidingTheViewOrAnAncestorStopsFramesAndShowingResumesThem()
    {
        QFETCH(bool, ancestor);
        AnimationTicker ticker(view);
        QList<double> ticks;
        connect(&ticker, &AnimationTicker::tick, this, [&](double ms) { ticks << ms; });
        ticker.start();
        QCOMPARE(framesOver(*clock, ticker, 160), 10);

        QWidget *hidden = ancestor ? view->parentWidget() : view;
        hidden->hide();
        // Started and ticking are separate states: a hidden ticker stays started, which is how it
        // knows to resume, but it holds no timer. Zero pending entries proves that it is not
        // merely skipping its ticks.
        QVERIFY(ticker.isActive());
        QVERIFY(!ticker.isTicking());
        QCOMPARE(clock->pending(), 0);
        QCOMPARE(framesOver(*clock, ticker, 1000), 0);

        hidden->show();
        QVERIFY(ticker.isTicking());
        QCOMPARE(framesOver(*clock, ticker, 160), 10);
        // The clock went on while hidden.
        QCOMPARE(ticks.last(), 1320.0);
    }

    void aMinimisedWindowStopsFramesUntilItIsShownAgain()
    {
        AnimationTicker ticker(view);
        ticker.start();
        QCOMPARE(framesOver(*clock, ticker, 160), 10);
        window->showMinimized();
        // The window state change reaches the widgets as an event, so it must be processed before
        // the ticker is checked. The same holds after showNormal.
        QCoreApplication::processEvents();
        QVERIFY(window->isMinimized());
        QVERIFY(!ticker.isTicking());
        QCOMPARE(framesOver(*clock, ticker, 1000), 0);

        window->showNormal();
        QCoreApplication::processEvents();
        QVERIFY(ticker.isTicking());
        QCOMPARE(framesOver(*clock, ticker, 160), 10);
    }

    void aPushedPageCoversTheHomeUntilItIsPopped_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("instant") << false;
        QTest::newRow("sliding") << true;
    }

    void aPushedPageCoversTheHomeUntilItIsPopped()
    {
        QFETCH(bool, animated);
        Navigator nav;
        nav.setAnimationsEnabled(animated);
        nav.resize(400, 300);
        auto *home = new QWidget();
        auto *glow = new QWidget(home);
        glow->resize(50, 50);
        nav.setHome(home);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        AnimationTicker ticker(glow);
        ticker.start();
        QCOMPARE(framesOver(*clock, ticker, 160), 10);

        auto *page = new QWidget();
        auto push = nav.push(page);
        clock->advance(Navigator::kTransitionMs + 16); // the slide ends
        // Either state is enough to stop the ticker: the home may be covered while still shown, or
        // already hidden by the navigator.
        QVERIFY(ViewActivity::isCovered(glow) || !glow->isVisible());
        QVERIFY(!ticker.isTicking());
        // The page's own animations run.
        AnimationTicker pageTicker(page);
        pageTicker.start();
        QVERIFY(pageTicker.isTicking());
        // The page's ticker runs on the same clock during this second, so the zero belongs to the
        // home's ticker alone and not to a clock that stands still.
        QCOMPARE(framesOver(*clock, ticker, 1000), 0);

        QVERIFY(nav.pop());
        clock->advance(Navigator::kTransitionMs + 16);
        QCoreApplication::processEvents();
        QVERIFY(!ViewActivity::isCovered(glow));
        QVERIFY(ticker.isTicking());
        QCOMPARE(framesOver(*clock, ticker, 160), 10);
    }

    void aPageInPlaceCoversWhatLiesBeneathButASheetDoesNot()
    {
        // This switch is static and so outlives the test; the last line turns it on again for the
        // tests that follow.
        ModalOverlay::setAnimationsEnabled(false);
        Navigator nav;
        nav.setAnimationsEnabled(false);
        nav.resize(400, 300);
        auto *home = new QWidget();
        auto *glow = new QWidget(home);
        nav.setHome(home);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        QVERIFY(!ViewActivity::isCovered(glow));

        BottomSheet::open(&nav, new QWidget());
        QCoreApplication::processEvents();
        // A sheet leaves part of the home in view, so what lies beneath it must keep moving. Only
        // a page pushed in place counts as a cover.
        QVERIFY(!ViewActivity::isCovered(glow));
        ViewActivity activity;
        activity.setView(glow);
        QVERIFY(activity.isActive());

        auto *page = new QWidget();
        auto push = nav.push(page);
        QCoreApplication::processEvents();
        // The navigator hides the covered home as well; the page itself is seen.
        QVERIFY(!activity.isActive());
        QVERIFY(!ViewActivity::isCovered(page));
        QVERIFY(nav.pop());
        QCoreApplication::processEvents();
        QVERIFY(activity.isActive());
        ModalOverlay::setAnimationsEnabled(true);
    }

    void anUnseenTweenSkipsItsFramesAndStillEndsOnTime()
    {
        view->hide();
        TweenAnimation tween(view);
        tween.setDuration(280);
        tween.setEasing(QEasingCurve::Linear);
        QList<double> values;
        connect(&tween, &TweenAnimation::valueChanged, this, [&](double v) { values << v; });
        QSignalSpy finished(&tween, &TweenAnimation::finished);
        tween.start(0, 1);
        clock->advance(279);
        // The start value is reported at once, even while hidden. After that an unseen tween needs
        // a single wake-up at its end: nothing at 279 ms, then the end value and finished together
        // at 280.
        QCOMPARE(values, QList<double>{0.0});
        QCOMPARE(finished.size(), 0);
        QVERIFY(tween.isRunning());
        clock->advance(1);
        QCOMPARE(values, (QList<double>{0.0, 1.0}));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!tween.isRunning());
        QCOMPARE(clock->pending(), 0);

        // Shown half way: frames pick up where the clock is.
        tween.start(1, 0);
        clock->advance(144);
        view->show();
        clock->advance(16);
        // 144 ms pass hidden and 16 ms shown, so the frame lands at 160 of 280 ms and the value is
        // 1 - 160/280, about 0.43. A tween that paused while hidden would give 1 - 16/280.
        QCOMPARE(values.last(), 1.0 - 160.0 / 280);
        clock->advance(200);
        QCOMPARE(values.last(), 0.0);
        QCOMPARE(finished.size(), 2);
    }

    void aPulseTicksOncePerStepOfItsSwing_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("default") << 0 << 16;
        // The interval is the swing divided by its steps, 900 / 12 = 75 ms. 200 steps would need
        // 4.5 ms, so the 16 ms frame is the lower limit, and 0 steps means plain 16 ms frames.
        QTest::newRow("12 steps") << 12 << 75;
        QTest::newRow("more steps than 60 fps") << 200 << 16;
    }

    void aPulseTicksOncePerStepOfItsSwing()
    {
        QFETCH(int, steps);
        QFETCH(int, intervalMs);
        Pulse pulse(900, view);
        pulse.setStepsPerSwing(steps);
        QCOMPARE(pulse.frameInterval(), qint64(intervalMs));
        QList<double> values;
        connect(&pulse, &Pulse::valueChanged, this, [&](double v) { values << v; });
        pulse.start();
        clock->advance(1800);
        // Whole frames only: 1800 / 75 = 24 values, and 1800 / 16 = 112 with 8 ms left over.
        QCOMPARE(values.size(), 1800 / intervalMs);
        if (steps == 12) {
            // Each frame moves the value by one step.
            for (qsizetype i = 1; i < values.size(); ++i)
                QVERIFY(qAbs(qAbs(values[i] - values[i - 1]) - 1.0 / 12) < 1e-9 || values[i] == 1.0 || values[i - 1] == 1.0);
        }
    }

    void aStoppedPulseLeavesNoTimer()
    {
        Pulse pulse(900, view);
        pulse.setStepsPerSwing(12);
        pulse.start();
        clock->advance(300);
        pulse.stop();
        QCOMPARE(clock->pending(), 0);
        // 300 ms at 75 ms per step is 4 frames, which shows that the pulse really ran before it
        // was stopped.
        QCOMPARE(pulse.ticker()->frames(), 4);
        // Hidden, then shown again while stopped: still nothing.
        view->hide();
        view->show();
        QCOMPARE(clock->pending(), 0);
        QVERIFY(!pulse.isRunning());
    }
};

// Supplies main with an application object, which must exist before any QWidget is made. The moc
// file is included below because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(UnseenAnimationsTest)
#include "test_ui_kit_unseen_animations.moc"
