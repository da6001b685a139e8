// The breathing shadow of the mini player: it repaints only the pixels it
// changes, no more often than one colour step at a time, and not at all while
// the bar is paused, covered by a page or in a minimised window.
#include "../player_ui_fixture.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/backdrop_blur.h"
#include "ui/kit/painting.h"
#include "ui/kit/pulse.h"
#include "ui/player/mini_player.h"
#include "ui/player/player_screen.h"

#include <QPaintEvent>
#include <QtTest>

namespace {
// Collects the paint events of a widget and its descendants.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget *root)
    {
        root->installEventFilter(this);
        for (QWidget *child : root->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    QHash<QObject *, QList<QRegion>> regions;

    int count(QObject *widget) const { return int(regions.value(widget).size()); }
    int total() const
    {
        int n = 0;
        for (const QList<QRegion> &list : regions)
            n += int(list.size());
        return n;
    }
    void clear() { regions.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions[watched].append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

// The largest difference of any colour channel between two images.
int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            most = qMax(most, qAbs(qRed(ra[x]) - qRed(rb[x])));
            most = qMax(most, qAbs(qGreen(ra[x]) - qGreen(rb[x])));
            most = qMax(most, qAbs(qBlue(ra[x]) - qBlue(rb[x])));
        }
    }
    return most;
}
} // namespace

class MiniPlayerGlowTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    QPointer<MiniPlayer> mini;

    // A playing bar whose thumbnail glow has settled and whose frosted
    // surface holds its backdrop; nothing is left to paint.
    void makePlayingMini()
    {
        mini = new MiniPlayer(f.nav.get(), f.nav->currentPage());
        mini->setGeometry(0, 680, 1280, 112);
        f.settle();
        QVERIFY(f.playQueue({1}));
        f.settle(400);
        QVERIFY(f.until([&] { return !static_cast<BackdropBlur *>(mini->cloudBar())->backdrop().isNull(); }));
        QVERIFY(mini->pulseRunning());
        QVERIFY(mini->pulseTicking());
        QCoreApplication::processEvents();
    }

    QImage grabGlow() const { return mini->grab().toImage().convertToFormat(QImage::Format_RGB32); }

private Q_SLOTS:
    void init() { f.setUp(); }

    void cleanup()
    {
        delete mini;
        f.tearDown();
    }

    void theSwingTicksOncePerFewColourStepsOfTheShadow()
    {
        const int steps = MiniPlayer::glowSteps();
        // Alpha 0.22 → 0.29 and a wider blur: about a dozen steps where the
        // shadow shows beside the bar.
        QVERIFY2(steps >= 8 && steps <= 18, qPrintable(QString::number(steps)));
        const int frames = MiniPlayer::glowFrames();
        QCOMPARE(frames, (steps + MiniPlayer::kGlowStepsPerFrame - 1) / MiniPlayer::kGlowStepsPerFrame);
        makePlayingMini();
        QCOMPARE(mini->pulseFrameMs(), MiniPlayer::kPulseMs / frames);
        QVERIFY(mini->pulseFrameMs() >= 100); // 10 frames per second at most

        // Frame after frame, no pixel moves by more than those steps (one
        // more for rounding in the blend).
        Pulse *pulse = mini->findChild<Pulse *>();
        QImage previous = grabGlow();
        for (int frame = 0; frame < frames + 2; ++frame) {
            f.clock->advance(mini->pulseFrameMs());
            const QImage now = grabGlow();
            QVERIFY2(largestDifference(previous, now) <= MiniPlayer::kGlowStepsPerFrame + 1,
                     qPrintable(QStringLiteral("frame %1 at %2: %3").arg(frame).arg(pulse->value()).arg(largestDifference(previous, now))));
            previous = now;
        }
    }

    void aFrameRepaintsTheShadowOnlyAndNoMoreOftenThanItsRate()
    {
        makePlayingMini();
        const QRegion glow = mini->glowRegion();
        QWidget *bar = mini->cloudBar();
        // The bar's inside (all but its rounded corners) is never repainted.
        QVERIFY(!glow.intersects(bar->geometry().adjusted(12, 12, -12, -12)));
        QVERIFY(glow.contains(QPoint(bar->x() + bar->width() / 2, bar->y() - 4)));
        QVERIFY(glow.contains(QPoint(bar->x() + bar->width() / 2, bar->geometry().bottom() + 8)));
        QVERIFY(glow.contains(bar->geometry().topLeft())); // outside the rounded corner

        PaintSpy spy(mini);
        const qint64 span = 3 * MiniPlayer::kPulseMs;
        f.clock->advance(span);
        const int frames = spy.count(mini);
        QVERIFY2(frames <= span / mini->pulseFrameMs() && frames >= span / mini->pulseFrameMs() - 2,
                 qPrintable(QString::number(frames)));
        for (const QRegion &region : spy.regions.value(mini))
            QVERIFY((region - glow).isEmpty());
        // Of the bar only the corners repaint, and none of its contents.
        for (const QRegion &region : spy.regions.value(bar))
            QVERIFY((region.translated(bar->pos()) - glow).isEmpty());
        QCOMPARE(spy.total(), spy.count(mini) + spy.count(bar));
    }

    void pausedTheGlowDoesNotTick()
    {
        makePlayingMini();
        Pulse *pulse = mini->findChild<Pulse *>();
        QVERIFY(f.finish(f.player->toggle(), 100));
        f.settle(400); // the thumbnail's border fades out
        QVERIFY(!mini->pulseRunning());
        QVERIFY(!mini->pulseTicking());
        QCOMPARE(mini->glow(), 0.0);
        PaintSpy spy(mini);
        const qint64 frames = pulse->ticker()->frames();
        f.clock->advance(5000);
        QCOMPARE(pulse->ticker()->frames(), frames);
        QCOMPARE(spy.total(), 0);
    }

    void thePlayerScreenOverTheShellStopsTheGlowUntilItCloses()
    {
        makePlayingMini();
        PlayerScreen::open(f.nav.get());
        f.settle(Navigator::kTransitionMs);
        QVERIFY(mini->pulseRunning()); // still playing
        QVERIFY(!mini->pulseTicking());
        PaintSpy spy(mini);
        f.clock->advance(2000);
        QCOMPARE(spy.total(), 0);

        QVERIFY(f.nav->pop());
        f.settle(Navigator::kTransitionMs);
        QVERIFY(mini->pulseTicking());
        spy.clear();
        f.clock->advance(MiniPlayer::kPulseMs);
        QVERIFY(spy.count(mini) >= int(MiniPlayer::kPulseMs / mini->pulseFrameMs()) - 1);
    }

    void aMinimisedWindowStopsTheGlowUntilItIsShownAgain()
    {
        makePlayingMini();
        f.nav->showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(!mini->pulseTicking());
        PaintSpy spy(mini);
        f.clock->advance(2000);
        QCOMPARE(spy.total(), 0);

        f.nav->showNormal();
        QCoreApplication::processEvents();
        QVERIFY(mini->pulseTicking());
        f.clock->advance(MiniPlayer::kPulseMs);
        QVERIFY(spy.count(mini) > 0);
    }

    void theRailMovesOnTheGlowsFramesAndWaitsWhileUnseen()
    {
        makePlayingMini();
        QWidget *rail = mini->findChild<QWidget *>("progressRail");
        f.engine->setDuration(200000);
        PaintSpy spy(mini);
        // While the glow ticks, a new position waits for its next frame:
        // one repaint for both.
        f.engine->setPosition(50000);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(rail), 0);
        f.clock->advance(mini->pulseFrameMs());
        QCOMPARE(spy.count(rail), 1);
        QCOMPARE(spy.count(mini), 1);
        // Only the line at its foot repaints.
        QCOMPARE(spy.regions.value(rail).first().boundingRect().height(), 3);

        // Paused, the rail repaints on its own.
        QVERIFY(f.finish(f.player->toggle(), 100));
        f.settle(400);
        spy.clear();
        f.engine->setPosition(60000);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(rail), 1);

        // Behind a page it waits, and catches up when shown again.
        PlayerScreen::open(f.nav.get());
        f.settle(Navigator::kTransitionMs);
        spy.clear();
        f.engine->setPosition(70000);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(rail), 0);
        QVERIFY(f.nav->pop());
        f.settle(Navigator::kTransitionMs);
        QVERIFY(spy.count(rail) >= 1);
    }

    void aHiddenShellStopsTheGlow()
    {
        makePlayingMini();
        QWidget *home = f.nav->currentPage();
        home->hide();
        QVERIFY(!mini->pulseTicking());
        home->show();
        QVERIFY(mini->pulseTicking());
    }
};

QTEST_MAIN(MiniPlayerGlowTest)
#include "test_mini_player_glow.moc"
