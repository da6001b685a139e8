/*
 * Tests a countdown page that alternates focus and break phases, and the painter that draws its
 * ring, on a clock the tests move by hand. A page test opens the page through the fixture's
 * navigator, acts on it with clicks, keys or direct calls, moves the clock in one-second steps and
 * reads back time, phase and progress. The painter is also tested without the page, by drawing
 * into an image and sampling pixels. The fixture and the page pointer are shared by the slots, so
 * a slot that needs the page calls open() first.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/discover_header.h"
#include "ui/listening/focus_timer_screen.h"
#include "ui/listening/listening_parts.h"
#include "ui/listening/ring_painter.h"
#include "ui/widgets/busy_button.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QtTest>

#include <cmath>

class FocusTimerScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Does not own the page. It turns null when the page is deleted, which is how
    // closingThePageStopsTheTimer() sees that the page is gone.
    QPointer<FocusTimerScreen> screen;

    void open()
    {
        screen = new FocusTimerScreen();
        // The result of the push is not waited for; settle() lets the page come up before a test
        // reads from it.
        fireAndForget(f.nav->push(screen));
        f.settle();
    }
    QString time() const { return screen->ring()->timeLabel()->text(); }
    QString phase() const { return screen->ring()->phaseLabel()->text(); }
    // Moves the clock in n separate steps of 1000 ms instead of one jump, so the page goes through
    // every second in between, including a change of phase halfway.
    void seconds(int n)
    {
        for (int i = 0; i < n; ++i)
            f.clock->advance(1000);
    }
    // Replaces the whole content of a field and commits it with Return. The Return matters:
    // typingAloneChangesNothing() shows that text without it leaves the length as it was.
    void type(MinField *field, const QString &text)
    {
        field->edit()->setFocus();
        field->edit()->clear();
        QTest::keyClicks(field->edit(), text);
        QTest::keyClick(field->edit(), Qt::Key_Return);
    }

    // The colour of the ring image at `angle` degrees clockwise from the top,
    // on the circle the stroke follows.
    static QColor at(const QImage &image, qreal angle)
    {
        // The radius runs to the middle of the stroke, where a sample is farthest from both edges.
        const qreal r = image.width() / 2.0 - RingPainter::kInset;
        const qreal rad = angle * M_PI / 180.0;
        // Sine goes to x and minus cosine to y because 0 degrees is at the top and y grows
        // downwards. In a 220 px image with an inset of 10 the radius is 100, so 90 degrees reads
        // the pixel (210, 110).
        const int x = int(std::lround(image.width() / 2.0 + r * std::sin(rad)));
        const int y = int(std::lround(image.height() / 2.0 - r * std::cos(rad)));
        return image.pixelColor(x, y);
    }

private Q_SLOTS:
    // QtTest runs init() and cleanup() around each data row as well, so every row of
    // clampsTheFields() works on a newly opened page.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void formatsTheTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("25 min") << 1500 << QStringLiteral("25:00");
        QTest::newRow("65 s") << 65 << QStringLiteral("01:05");
        // Minutes are not carried over into hours: 10800 s is 180 minutes and needs three digits,
        // while smaller values are padded to two.
        QTest::newRow("180 min") << 10800 << QStringLiteral("180:00");
        QTest::newRow("59 s") << 59 << QStringLiteral("00:59");
        QTest::newRow("zero") << 0 << QStringLiteral("00:00");
    }
    void formatsTheTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(FocusTimerScreen::fmt(seconds), text);
    }

    void startsStoppedInFocusWithAFullRing()
    {
        open();
        QCOMPARE(screen->window()->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Flow timer"));
        QCOMPARE(time(), QStringLiteral("25:00"));
        QCOMPARE(phase(), QStringLiteral("FOCUS"));
        QCOMPARE(screen->progress(), 1.0);
        // The progress is checked on the page and again on the painter, since the painter's value
        // is the one that gets drawn.
        QCOMPARE(screen->ring()->painter().progress(), 1.0);
        QVERIFY(!screen->running());
        QCOMPARE(screen->startButton()->text(), QStringLiteral("Start"));
        QCOMPARE(screen->resetButton()->text(), QStringLiteral("Reset"));
        QCOMPARE(screen->focusField()->edit()->text(), QString());
        QCOMPARE(screen->focusField()->edit()->accessibleName(), QStringLiteral("Focus (min)"));
        QCOMPARE(screen->breakField()->edit()->accessibleName(), QStringLiteral("Break (min)"));
    }

    void pausesAndContinues()
    {
        open();
        screen->startButton()->click();
        QVERIFY(screen->running());
        QCOMPARE(screen->startButton()->text(), QStringLiteral("Pause"));
        seconds(3);
        QCOMPARE(time(), QStringLiteral("24:57"));
        // Progress is the share of the phase that is left: 1500 s less 3 ticks is 1497, so the
        // ring shrinks as time passes.
        QCOMPARE(screen->ring()->painter().progress(), 1497.0 / 1500.0);

        screen->startButton()->click();
        QVERIFY(!screen->running());
        QCOMPARE(screen->startButton()->text(), QStringLiteral("Start"));
        // Ten seconds on the clock while paused cost nothing. The next start goes on from 1497 s,
        // so one more tick gives 24:56.
        seconds(10);
        QCOMPARE(time(), QStringLiteral("24:57"));

        screen->startButton()->click();
        seconds(1);
        QCOMPARE(time(), QStringLiteral("24:56"));
    }

    // With one minute of focus, the 60th tick starts the break at once.
    void switchesBetweenFocusAndBreak()
    {
        open();
        type(screen->focusField(), QStringLiteral("1"));
        QCOMPARE(time(), QStringLiteral("01:00"));
        type(screen->breakField(), QStringLiteral("2"));
        // A new break length is stored for later. The focus phase is still the current one, so its
        // countdown stays at 01:00.
        QCOMPARE(time(), QStringLiteral("01:00"));
        screen->start();
        seconds(59);
        QCOMPARE(time(), QStringLiteral("00:01"));
        QVERIFY(!screen->onBreak());
        seconds(1);
        QVERIFY(screen->onBreak());
        QVERIFY(screen->running());
        // The tick that uses up the last focus second already shows the full break, so 00:00 is
        // not seen here. The 120 ticks that follow bring the focus phase back in the same way,
        // with the timer still running.
        QCOMPARE(time(), QStringLiteral("02:00"));
        QCOMPARE(phase(), QStringLiteral("BREAK"));
        QCOMPARE(screen->progress(), 1.0);
        seconds(120);
        QVERIFY(!screen->onBreak());
        QCOMPARE(time(), QStringLiteral("01:00"));
        QCOMPARE(phase(), QStringLiteral("FOCUS"));
        QVERIFY(screen->running());
    }

    // Numbers are limited to 1 to 180 minutes for focus and 1 to 60 for a break, so 90 passes as a
    // focus length but becomes 60 as a break. Words and blank text give the 25 minutes of focus
    // that the page starts with.
    void clampsTheFields_data()
    {
        QTest::addColumn<bool>("focus");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<int>("minutes");
        QTest::newRow("focus 0") << true << QStringLiteral("0") << 1;
        QTest::newRow("focus -5") << true << QStringLiteral("-5") << 1;
        QTest::newRow("focus 500") << true << QStringLiteral("500") << 180;
        QTest::newRow("focus 90") << true << QStringLiteral("90") << 90;
        QTest::newRow("focus word") << true << QStringLiteral("ten") << 25;
        QTest::newRow("focus blank") << true << QString() << 25;
        QTest::newRow("break 0") << false << QStringLiteral("0") << 1;
        QTest::newRow("break -5") << false << QStringLiteral("-5") << 1;
        QTest::newRow("break 500") << false << QStringLiteral("500") << 60;
        QTest::newRow("break 90") << false << QStringLiteral("90") << 60;
        QTest::newRow("break word") << false << QStringLiteral("4.5") << 5;
    }
    void clampsTheFields()
    {
        QFETCH(bool, focus);
        QFETCH(QString, entered);
        QFETCH(int, minutes);
        open();
        type(focus ? screen->focusField() : screen->breakField(), entered);
        QCOMPARE(focus ? screen->focusMin() : screen->breakMin(), minutes);
        // Only the length of the current phase (focus) moves the countdown.
        QCOMPARE(screen->remaining(), (focus ? minutes : 25) * 60);
        QCOMPARE(time(), FocusTimerScreen::fmt(screen->remaining()));
    }

    void theLongestTimeFitsInsideTheRing()
    {
        open();
        screen->submitFocus(QStringLiteral("180"));
        QCOMPARE(time(), QStringLiteral("180:00"));
        // The free width between the inner edges of the stroke. On each side the inset reaches the
        // middle of the stroke and half its width comes on top: 10 + 6 with the sizes
        // paintsTheRing() expects, so 32 less than the full side.
        const int inner = FocusRing::kSide - 2 * int(RingPainter::kInset + RingPainter::kStrokeWidth / 2);
        QVERIFY(screen->ring()->timeLabel()->sizeHint().width() <= inner);
        // Fitting inside the ring is not enough; the label must also have been given the width its
        // text asks for, or the digits would be cut off.
        QVERIFY(screen->ring()->timeLabel()->width() >= screen->ring()->timeLabel()->sizeHint().width());
    }

    void typingAloneChangesNothing()
    {
        open();
        QTest::keyClicks(screen->focusField()->edit(), QStringLiteral("10"));
        QCOMPARE(screen->focusMin(), 25);
        QCOMPARE(time(), QStringLiteral("25:00"));
    }

    void aNewLengthRestartsTheRunningPhase()
    {
        open();
        screen->start();
        seconds(30);
        screen->submitFocus(QStringLiteral("10"));
        // The new length replaces what was left instead of being reduced by the 30 s already
        // spent: the countdown is at 600 s, not 570, and keeps running.
        QCOMPARE(time(), QStringLiteral("10:00"));
        QVERIFY(screen->running());
        seconds(1);
        QCOMPARE(time(), QStringLiteral("09:59"));
    }

    void resetDuringABreak()
    {
        open();
        screen->submitFocus(QStringLiteral("1"));
        screen->start();
        // 60 ticks use up the focus minute and 15 go into the break of 5 minutes, so 300 - 15 =
        // 285 s, or 04:45, are left.
        seconds(75);
        QVERIFY(screen->onBreak());
        QCOMPARE(time(), QStringLiteral("04:45"));
        screen->resetButton()->click();
        QVERIFY(!screen->running());
        QVERIFY(!screen->onBreak());
        // Reset returns to the focus phase with the length that was entered, one minute, and not
        // to the initial 25.
        QCOMPARE(time(), QStringLiteral("01:00"));
        QCOMPARE(phase(), QStringLiteral("FOCUS"));
        QCOMPARE(screen->startButton()->text(), QStringLiteral("Start"));
        seconds(5);
        QCOMPARE(time(), QStringLiteral("01:00"));
    }

    void pausedInABreakContinuesTheBreak()
    {
        open();
        screen->submitFocus(QStringLiteral("1"));
        screen->start();
        // Ten of the 70 ticks fall into the break, which leaves 290 s. The 30 s spent paused do
        // not count, so the next tick gives 04:49.
        seconds(70);
        screen->pause();
        seconds(30);
        QVERIFY(screen->onBreak());
        QCOMPARE(time(), QStringLiteral("04:50"));
        screen->start();
        seconds(1);
        QCOMPARE(time(), QStringLiteral("04:49"));
    }

    void closingThePageStopsTheTimer()
    {
        open();
        screen->start();
        seconds(2);
        QVERIFY(Navigator::popFrom(screen));
        f.settle();
        QVERIFY(f.until([this] { return !screen; }));
        // The clock goes on with the page already deleted, so a tick that outlived the page would
        // run here.
        seconds(5);
        QVERIFY(!screen);
    }

    // Progress is drawn clockwise from the top, so 0.25 covers 0 to 90 degrees. The partial rows
    // take their samples some degrees away from both ends of the arc, where ring and track meet.
    void paintsTheRing_data()
    {
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<QList<qreal>>("ringAngles");
        QTest::addColumn<QList<qreal>>("trackAngles");
        QTest::newRow("empty") << qreal(0) << QList<qreal>{} << QList<qreal>{30, 90, 180, 270};
        QTest::newRow("quarter") << qreal(0.25) << QList<qreal>{20, 45, 70} << QList<qreal>{135, 180, 270, 330};
        QTest::newRow("half") << qreal(0.5) << QList<qreal>{20, 90, 160} << QList<qreal>{200, 270, 340};
        QTest::newRow("three quarters") << qreal(0.75) << QList<qreal>{45, 180, 250} << QList<qreal>{300, 330};
        QTest::newRow("full") << qreal(1) << QList<qreal>{0, 90, 180, 270} << QList<qreal>{};
    }
    void paintsTheRing()
    {
        QFETCH(qreal, progress);
        QFETCH(QList<qreal>, ringAngles);
        QFETCH(QList<qreal>, trackAngles);
        const QColor ring(255, 0, 0);
        const QColor track(0, 0, 255);
        QImage image(220, 220, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            RingPainter(progress, ring, track).paint(p, image.size());
        }
        for (qreal angle : ringAngles)
            QVERIFY2(at(image, angle) == ring, qPrintable(QStringLiteral("ring at %1").arg(angle)));
        for (qreal angle : trackAngles)
            QVERIFY2(at(image, angle) == track, qPrintable(QStringLiteral("track at %1").arg(angle)));
        // Nothing inside the ring or in the corners.
        QCOMPARE(image.pixelColor(110, 110).alpha(), 0);
        QCOMPARE(image.pixelColor(2, 2).alpha(), 0);
        // The stroke is 12 wide: 6 on either side of the circle.
        const QColor top = image.pixelColor(110, 10 + 4);
        QVERIFY(top.alpha() == 255);
        // Measured from the circle at y = 10, the pixel at 14 is 4 away and inside the half width
        // of 6; the one at 19 is 9 away and must be untouched.
        QCOMPARE(image.pixelColor(110, 10 + 9).alpha(), 0);
    }

    void repaintsOnProgressOrRingColour()
    {
        const RingPainter base(0.5, Qt::red, Qt::blue);
        QVERIFY(!RingPainter(0.5, Qt::red, Qt::blue).shouldRepaint(base));
        QVERIFY(RingPainter(0.4, Qt::red, Qt::blue).shouldRepaint(base));
        QVERIFY(RingPainter(0.5, Qt::green, Qt::blue).shouldRepaint(base));
        // A different track colour alone does not ask for a repaint.
        QVERIFY(!RingPainter(0.5, Qt::red, Qt::green).shouldRepaint(base));
    }

    void theDiscoverTabOpensThePage()
    {
        ListeningParts::install();
        // install() is what fills the hook, so it has to run before the hook is called.
        QVERIFY(DiscoverHeader::hooks().openFocusTimer);
        DiscoverHeader::hooks().openFocusTimer(f.nav->findChild<QWidget *>(QStringLiteral("home")));
        f.settle();
        QVERIFY(f.nav->window()->findChild<FocusTimerScreen *>());
    }
};

QTEST_MAIN(FocusTimerScreenTest)
#include "test_focus_timer_screen.moc"
