#include "../kit/kit_mouse.h"
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/reorder_list.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

class QueueEditorTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    QPointer<QueueScreen> screen;

    void openScreen()
    {
        screen = new QueueScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
    }

    QStringList rowNames() const
    {
        QStringList out;
        for (int i = 0; i < screen->list()->rowCount(); ++i)
            out << screen->list()->row(i)->objectName();
        return out;
    }

    QWidget *row(int index) const { return screen->list()->row(index); }

    // Drags row `from` by its handle by `rows` row heights.
    void dragRow(int from, double rows)
    {
        QWidget *handle = row(from)->findChild<QWidget *>("rowHandle");
        const QPoint at = handle->mapTo(f.nav.get(), handle->rect().center());
        KitMouse::drag(f.nav.get(), *f.clock, at, QPoint(0, int(rows * row(from)->height())), 8, 16);
        f.settle();
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void anEmptyQueueShowsItsTextAndTheMenu()
    {
        openScreen();
        QVERIFY(screen->showsEmptyText());
        QVERIFY(!screen->list()->isVisibleTo(screen));
        QCOMPARE(screen->findChild<PlainLabel *>("emptyText")->text(), QStringLiteral("Queue is empty — play an album or selection"));
        QCOMPARE(screen->crossfadeButton()->text(), QStringLiteral("XF"));
        QCOMPARE(screen->crossfadeButton()->toolTip(), QStringLiteral("Crossfade"));
    }

    void rowsAreKeyedAndMarkTheCurrentEntry()
    {
        QVERIFY(f.playQueue({812, 5}, 1));
        f.player->enqueue(PlayerUiFixture::track(812));
        openScreen();
        QCOMPARE(rowNames(), (QStringList{"q-812-0", "q-5-1", "q-812-2"}));
        auto title = [this](int i) { return row(i)->findChild<PlainLabel *>("rowTitle"); };
        QCOMPARE(title(1)->font().weight(), QFont::Bold);
        QCOMPARE(title(0)->font().weight(), QFont::Medium);
        // The marker follows the player.
        QVERIFY(f.finish(f.player->playQueueIndex(2, false)));
        QCOMPARE(title(2)->font().weight(), QFont::Bold);
        QCOMPARE(title(1)->font().weight(), QFont::Medium);
    }

    void aDragMovesTheRightEntry_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("rows");
        QTest::addColumn<QList<qint64>>("order");
        QTest::addColumn<int>("reported"); // -1: nothing reported
        QTest::newRow("entry 2 to the top") << 2 << -2.0 << QList<qint64>{3, 1, 2, 4, 5} << 0;
        QTest::newRow("entry 2 to the bottom") << 2 << 2.0 << QList<qint64>{1, 2, 4, 5, 3} << 4;
        QTest::newRow("entry 0 to the end") << 0 << 4.0 << QList<qint64>{2, 3, 4, 5, 1} << 4;
        QTest::newRow("entry 2 in place") << 2 << 0.2 << QList<qint64>{1, 2, 3, 4, 5} << -1;
    }

    void aDragMovesTheRightEntry()
    {
        QFETCH(int, from);
        QFETCH(double, rows);
        QFETCH(QList<qint64>, order);
        QFETCH(int, reported);
        QVERIFY(f.playQueue({1, 2, 3, 4, 5}, 2)); // entry 2 (track 3) plays
        openScreen();
        QSignalSpy moved(screen->list(), &ReorderList::moved);
        QSignalSpy notified(f.player.get(), &Observable::changed);
        dragRow(from, rows);
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), order);
        if (reported < 0) {
            QCOMPARE(moved.count(), 0);
            QCOMPARE(notified.count(), 0);
        } else {
            QCOMPARE(moved.count(), 1);
            QCOMPARE(moved.first().value(0).toInt(), from);
            QCOMPARE(moved.first().value(1).toInt(), reported);
        }
        // The playing track keeps playing and the marker follows it.
        QCOMPARE(f.player->nowPlaying()->track.id, qint64(3));
        QCOMPARE(f.player->queue().at(f.player->currentIndex()).id, qint64(3));
        QCOMPARE(rowNames().at(f.player->currentIndex()), QStringLiteral("q-3-%1").arg(f.player->currentIndex()));
        QCOMPARE(row(f.player->currentIndex())->findChild<PlainLabel *>("rowTitle")->font().weight(), QFont::Bold);
    }

    void removingFollowsTheQueueRules()
    {
        QVERIFY(f.playQueue({1, 2, 3, 4}, 2));
        openScreen();
        // Above the current entry: the marker moves up by one.
        QTest::mouseClick(row(0)->findChild<ClmButton *>("rowRemove"), Qt::LeftButton);
        f.settle();
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{2, 3, 4}));
        QCOMPARE(f.player->currentIndex(), 1);
        QCOMPARE(rowNames(), (QStringList{"q-2-0", "q-3-1", "q-4-2"}));
        // The current entry: the one taking its place plays at once.
        const int before = int(f.engine->sources.size());
        QTest::mouseClick(row(1)->findChild<ClmButton *>("rowRemove"), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.player->nowPlaying()->track.id == 4; }));
        QCOMPARE(f.player->currentIndex(), 1);
        QVERIFY(f.engine->sources.size() > before);
        f.settle();
        QCOMPARE(rowNames(), (QStringList{"q-2-0", "q-4-1"}));
    }

    void tappingARowPlaysIt()
    {
        QVERIFY(f.playQueue({1, 2, 3}));
        openScreen();
        QTest::mouseClick(row(2), Qt::LeftButton, {}, QPoint(200, 30));
        QVERIFY(f.until([&] { return f.player->currentIndex() == 2; }));
        QTest::mouseClick(row(0)->findChild<ClmButton *>("rowPlay"), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.player->currentIndex() == 0; }));
    }

    void theCrossfadeMenu()
    {
        f.player->setCrossfadeMs(6000);
        openScreen();
        QCOMPARE(screen->crossfadeButton()->text(), QStringLiteral("XF 6s"));
        QMenu *menu = screen->crossfadeMenu();
        QStringList texts;
        QStringList checked;
        for (QAction *a : menu->actions()) {
            texts << a->text();
            if (a->isChecked())
                checked << a->text();
        }
        QCOMPARE(texts, (QStringList{"Crossfade off", "Crossfade 3s", "Crossfade 6s", "Crossfade 12s"}));
        QCOMPARE(checked, QStringList{"Crossfade 6s"});

        menu->actions().at(3)->trigger();
        QCOMPARE(f.player->crossfadeMs(), 12000);
        QCOMPARE(screen->crossfadeButton()->text(), QStringLiteral("XF 12s"));
        // Choosing the current value still stores it.
        QSignalSpy notified(f.player.get(), &Observable::changed);
        screen->crossfadeMenu()->actions().at(3)->trigger();
        QCOMPARE(notified.count(), 1);

        f.player->setCrossfadeMs(5000);
        int marked = 0;
        for (QAction *a : screen->crossfadeMenu()->actions())
            marked += a->isChecked() ? 1 : 0;
        QCOMPARE(marked, 0);
        QCOMPARE(screen->crossfadeButton()->text(), QStringLiteral("XF 5s"));
        screen->chooseCrossfade(0);
        QCOMPARE(screen->crossfadeButton()->text(), QStringLiteral("XF"));
    }
};

QTEST_MAIN(QueueEditorTest)
#include "test_queue_editor.moc"
