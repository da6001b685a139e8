/*
 * Drives the queue editor with real mouse and key events and checks that player, model and painted
 * rows agree afterwards. A test normally fills the player's queue, opens the screen, acts through
 * the list or the player, and then reads the result from both sides. Row keys reveal order and
 * position, a model role tells which row is current, and sampled pixels confirm that the marker
 * was painted. Signal spies check that small queue changes stay small in the model.
 */
#include "../kit/kit_mouse.h"
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/queue_model.h"
#include "ui/player/queue_row_painter.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

class QueueEditorTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Does not own the screen. It turns null when the screen is destroyed, so no stale pointer is
    // carried from one test into the next.
    QPointer<QueueScreen> screen;

    // The result of the push is not waited for, so settling is what brings the screen to rest; row
    // positions and clicks depend on that.
    void openScreen()
    {
        screen = new QueueScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
    }

    // A key is built as q-<track id>-<row>, so one comparison covers both order and numbering.
    // Removing the first of tracks 1, 2, 3, 4 gives q-2-0, q-3-1, q-4-2: the ids stay and the row
    // numbers close up.
    QStringList rowNames() const
    {
        QStringList out;
        QueueModel *model = screen->model();
        for (int i = 0; i < model->rowCount(); ++i)
            out << model->index(i).data(QueueModel::KeyRole).toString();
        return out;
    }

    // How row `index` is painted: whether it shows as the current entry.
    bool paintedCurrent(int index) const
    {
        // Asks the model, not the screen. circleColour() is the matching check on the painted
        // pixels.
        return screen->model()->index(index).data(QueueModel::CurrentRole).toBool();
    }

    // The colour painted in row `index`'s circle (below its number).
    QColor circleColour(int index) const
    {
        VirtualList *list = screen->list();
        // The row must be in view before the grab, since a pixel outside the image has no valid
        // colour. This moves the list, so a later click lands according to the new scroll
        // position.
        list->scrollToRow(index);
        const QImage image = list->viewport()->grab().toImage();
        const QRect circle = QueueRowPainter::layout(list->rowRect(index)).circle;
        return image.pixelColor(circle.center() + QPoint(0, 12));
    }

    // The point is in viewport coordinates and nothing is scrolled, so the row has to be visible
    // already.
    QPoint button(int index, QueueRowPainter::Button which) const
    {
        return screen->list()->buttonRect(index, which).center();
    }

    void click(int index, QueueRowPainter::Button which)
    {
        // In a scroll area the viewport receives the mouse events, so the click goes there and not
        // to the list itself.
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, button(index, which));
    }

    // Drags row `from` by its handle by `rows` row heights.
    void dragRow(int from, double rows)
    {
        VirtualList *list = screen->list();
        // The drag is played on the navigator, so the handle's position is mapped from the
        // viewport to it first.
        const QPoint at = list->viewport()->mapTo(f.nav.get(), button(from, QueueRowPainter::Handle));
        // The distance is cut to whole pixels: with rows 60 high, 0.2 rows would be 12 pixels down
        // and -2.0 rows 120 pixels up.
        KitMouse::drag(f.nav.get(), *f.clock, at, QPoint(0, int(rows * list->rowHeight())), 8, 16);
        f.settle();
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void anEmptyQueueShowsItsTextAndTheMenu()
    {
        openScreen();
        QVERIFY(screen->showsEmptyText());
        // The list gives way to the text when there are no rows.
        QVERIFY(!screen->list()->isVisibleTo(screen));
        QCOMPARE(screen->findChild<PlainLabel *>("emptyText")->text(), QStringLiteral("Queue is empty — play an album or selection"));
        // With no crossfade set the label has no seconds, the same form that choosing 0 gives.
        QCOMPARE(screen->crossfadeButton()->text(), QStringLiteral("XF"));
        QCOMPARE(screen->crossfadeButton()->toolTip(), QStringLiteral("Crossfade"));
    }

    void rowsAreKeyedAndMarkTheCurrentEntry()
    {
        QVERIFY(f.playQueue({812, 5}, 1));
        // The same track twice in one queue. Entry 1 is current and last, so the new one lands at
        // index 2, and the row number in the key keeps q-812-0 and q-812-2 apart.
        f.player->enqueue(PlayerUiFixture::track(812));
        openScreen();
        QCOMPARE(rowNames(), (QStringList{"q-812-0", "q-5-1", "q-812-2"}));
        QVERIFY(paintedCurrent(1));
        QVERIFY(!paintedCurrent(0) && !paintedCurrent(2));
        QCOMPARE(QueueRowPainter::titleFont(true).weight(), QFont::Bold);
        QCOMPARE(QueueRowPainter::titleFont(false).weight(), QFont::Medium);
        QCOMPARE(QueueRowPainter::titleInk(true), ClmColors::accent);
        QCOMPARE(circleColour(1), ClmColors::accent);
        // The row that is not current is sampled too, so a list that painted accent everywhere
        // would fail.
        QCOMPARE(circleColour(0), ClmColors::elevated);
        // The marker follows the player.
        QVERIFY(f.finish(f.player->playQueueIndex(2, false)));
        // Moving from entry 1 to entry 2 has to clear the old marker as well as set the new one,
        // both in the model and in the pixels.
        QVERIFY(paintedCurrent(2));
        QVERIFY(!paintedCurrent(1));
        QCOMPARE(circleColour(2), ClmColors::accent);
        QCOMPARE(circleColour(1), ClmColors::elevated);
    }

    void aDragMovesTheRightEntry_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("rows");
        QTest::addColumn<QList<qint64>>("order");
        QTest::addColumn<int>("reported"); // -1: nothing reported
        // Dragging index 2 up by two rows puts track 3 at index 0. The reported target is the
        // index after the entry has been taken out.
        QTest::newRow("entry 2 to the top") << 2 << -2.0 << QList<qint64>{3, 1, 2, 4, 5} << 0;
        QTest::newRow("entry 2 to the bottom") << 2 << 2.0 << QList<qint64>{1, 2, 4, 5, 3} << 4;
        // Taking out index 0 leaves four entries, so the end is index 4 and not 5.
        QTest::newRow("entry 0 to the end") << 0 << 4.0 << QList<qint64>{2, 3, 4, 5, 1} << 4;
        // A fifth of a row is too little to change places, so neither the list nor the player may
        // report anything.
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
        // Both spies are attached after the queue is loaded and the screen is open, so they record
        // the drag alone.
        QSignalSpy moved(screen->list(), &VirtualList::moved);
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
        // The current index has to follow the track, whichever entry was dragged. With entry 0
        // moved to the end, track 3 shifts from index 2 to 1 and its key becomes q-3-1; dragged to
        // the top itself, it becomes q-3-0.
        QCOMPARE(f.player->queue().at(f.player->currentIndex()).id, qint64(3));
        QCOMPARE(rowNames().at(f.player->currentIndex()), QStringLiteral("q-3-%1").arg(f.player->currentIndex()));
        QVERIFY(paintedCurrent(f.player->currentIndex()));
        QCOMPARE(circleColour(f.player->currentIndex()), ClmColors::accent);
        // Exactly one row may carry the marker, so the other four are checked as well.
        for (int i = 0; i < 5; ++i) {
            if (i != f.player->currentIndex())
                QVERIFY(!paintedCurrent(i));
        }
    }

    void removingFollowsTheQueueRules()
    {
        QVERIFY(f.playQueue({1, 2, 3, 4}, 2));
        openScreen();
        // Above the current entry: the marker moves up by one.
        click(0, QueueRowPainter::Remove);
        f.settle();
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{2, 3, 4}));
        // Track 3 was at index 2; with one entry gone above it, it sits at index 1 and goes on
        // being current.
        QCOMPARE(f.player->currentIndex(), 1);
        QCOMPARE(rowNames(), (QStringList{"q-2-0", "q-3-1", "q-4-2"}));
        // The current entry: the one taking its place plays at once.
        const int before = int(f.engine->sources.size());
        // Row 1 now holds the current track 3. Track 4 slides into its place, so the index stays
        // at 1 and the wait has to be on the track id.
        click(1, QueueRowPainter::Remove);
        QVERIFY(f.until([&] { return f.player->nowPlaying()->track.id == 4; }));
        QCOMPARE(f.player->currentIndex(), 1);
        // The engine was handed a further source, so the new track was really loaded and not just
        // marked as current.
        QVERIFY(f.engine->sources.size() > before);
        f.settle();
        QCOMPARE(rowNames(), (QStringList{"q-2-0", "q-4-1"}));
    }

    void tappingARowPlaysIt()
    {
        QVERIFY(f.playQueue({1, 2, 3}));
        openScreen();
        VirtualList *list = screen->list();
        // The point lies inside the row but away from its buttons, so this tests the tap on the
        // row itself; the click below uses the Play button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(2).topLeft() + QPoint(200, 30));
        QVERIFY(f.until([&] { return f.player->currentIndex() == 2; }));
        click(0, QueueRowPainter::Play);
        QVERIFY(f.until([&] { return f.player->currentIndex() == 0; }));
        // Enter plays the selected row.
        list->setCurrentRow(1);
        // Keys go to the list, not to its viewport. The selected row 1 differs from the playing
        // entry 0, so Enter has to use the selection.
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(f.until([&] { return f.player->currentIndex() == 1; }));
    }

    void notificationsTouchOnlyWhatChanged()
    {
        QList<qint64> ids;
        for (qint64 id = 1; id <= 1000; ++id)
            ids.append(id);
        QVERIFY(f.playQueue(ids, 10));
        openScreen();
        // Baseline for the later counts: with 1000 rows open, the number of widgets must not
        // depend on the queue's length.
        const int widgets = int(screen->findChildren<QWidget *>().size());
        QueueModel *model = screen->model();
        QCOMPARE(model->rowCount(), 1000);
        const int resets = model->resets();
        // The spies start after the first load, so that load is not counted.
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

        // A shuffle switch leaves the rows as they are.
        f.player->setShuffle(true);
        f.player->setShuffle(false);
        // The order shown is the queue's own, which shuffle does not alter, so not even a repaint
        // of a row is announced.
        QVERIFY(reset.isEmpty() && inserted.isEmpty() && removed.isEmpty() && moved.isEmpty() && changed.isEmpty());

        // An enqueue inserts one row after the current entry.
        f.player->enqueue(PlayerUiFixture::track(5000));
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries the parent, the first and the last row. Entry 10 is current, so the
        // single new row is 11 in both places.
        QCOMPARE(inserted.first().at(1).toInt(), 11);
        QCOMPARE(inserted.first().at(2).toInt(), 11);
        QCOMPARE(rowNames().at(11), QStringLiteral("q-5000-11"));
        QCOMPARE(model->rowCount(), 1001);

        // A new current entry touches the two rows.
        QVERIFY(f.finish(f.player->playQueueIndex(500, false)));
        // One signal for the row losing the marker, then one for the row gaining it. The insertion
        // at 11 lies below row 10, so the old index is still 10.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 10);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 500);

        // A keyboard move reorders the queue (the target counts after removal).
        VirtualList *list = screen->list();
        list->setCurrentRow(3);
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(moved.size(), 1);
        // Index 3 held track 4 and index 4 held track 5; Ctrl+Down swaps them.
        QCOMPARE(f.player->queue().at(4).id, qint64(4));
        QCOMPARE(f.player->queue().at(3).id, qint64(5));
        // The selection travels with the moved row, so pressing the keys again would carry the
        // same entry further.
        QCOMPARE(list->currentRow(), 4);
        QCOMPARE(rowNames().mid(3, 2), (QStringList{"q-5-3", "q-4-4"}));

        // A removal drops its row.
        QVERIFY(f.finish(f.player->removeFromQueue(0)));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model->rowCount(), 1000);
        // Removing entry 0 shifts the playing entry from 500 to 499, and the model's marker has to
        // shift with it.
        QCOMPARE(model->currentRow(), f.player->currentIndex());
        QVERIFY(paintedCurrent(499));

        QCOMPARE(reset.size(), 0);
        // The model's own counter backs up the spy: the insert, move and removal went through
        // without a full reload.
        QCOMPARE(model->resets(), resets);
        // No widget per row.
        QCOMPARE(int(screen->findChildren<QWidget *>().size()), widgets);

        // A new queue reads the rows anew.
        QVERIFY(f.playQueue({7, 8, 9}));
        // Replacing the whole queue is the case where a reset is right, and it must happen once.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(rowNames(), (QStringList{"q-7-0", "q-8-1", "q-9-2"}));
        QVERIFY(paintedCurrent(0));
        QCOMPARE(int(screen->findChildren<QWidget *>().size()), widgets);
    }

    void theCrossfadeMenu()
    {
        // Set before the screen opens, so the button's first label has to come from the player's
        // stored value: 6000 ms reads as 6s.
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

        // Index 3 is the "Crossfade 12s" entry, so the checks rely on the order of the texts
        // compared above.
        menu->actions().at(3)->trigger();
        QCOMPARE(f.player->crossfadeMs(), 12000);
        QCOMPARE(screen->crossfadeButton()->text(), QStringLiteral("XF 12s"));
        // Choosing the current value still stores it.
        QSignalSpy notified(f.player.get(), &Observable::changed);
        // The menu is asked for again after a change instead of being kept, so its marks belong to
        // the present value.
        screen->crossfadeMenu()->actions().at(3)->trigger();
        QCOMPARE(notified.count(), 1);

        // 5000 ms is a valid setting without a menu entry: nothing is ticked, yet the button still
        // shows the seconds.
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
