// The kit's list view (VirtualList) over long models: reordering by drag and
// by keyboard, selection and keyboard navigation, painted buttons, and that
// only the rows on screen cost anything.
#include "kit_mouse.h"
#include "manual_scheduler.h"
#include "spy_ints.h"
#include "ui/kit/virtual_list.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <set>

namespace {
// The list and the pure drop arithmetic both get this height, so offsets in the tests can be read
// as rows: a viewport 400 px high holds ten of them, and y = 140 lies in the middle of row 3.
constexpr int kRowHeight = 40;
// The ids tie a painted button to buttonRect(), buttonClicked() and keyButton(). They must differ
// from each other and from -1, which the list uses for "no button".
constexpr int kHandleId = 3;
constexpr int kButtonId = 7;

// Rows holding numbers; moves asked by the list are applied as the owner of a
// real list would apply them (to counts after the removal).
class NumberModel : public QAbstractListModel {
public:
    // Each value starts out equal to its row, so a value names the row it came from: after a move
    // from 5 to 6, at(6) is 5. Rows inserted later by the tests carry negative values and can't be
    // mistaken for these.
    explicit NumberModel(int count)
    {
        m_items.reserve(count);
        for (int i = 0; i < count; ++i)
            m_items.append(i);
    }
    // A flat list: a valid parent has no children, as Qt expects of a list model.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles and rows out of range give an empty QVariant, whereas at() below does no
        // such check and needs a valid row.
        if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_items.size())
            return {};
        return m_items.at(index.row());
    }
    int at(int row) const { return m_items.at(row); }
    // Here `to` is the row where the item ends up, counted after it has been taken out. The two
    // must differ, since beginMoveRows refuses a move of a row onto itself and endMoveRows may not
    // follow a refusal.
    void move(int from, int to)
    {
        ++moves;
        // Qt wants the row to insert before, counted while the item is still in place, so a move
        // down needs one more: 5 to 6 passes 7, while 6 to 5 passes 5. QList::move takes the final
        // row as it is.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        m_items.move(from, to);
        endMoveRows();
    }
    void insert(int row, int value)
    {
        // The announcement has to come before the data changes and the end call after it, or the
        // views' row numbers would no longer agree with the model. `row` may equal the count,
        // which appends.
        beginInsertRows(QModelIndex(), row, row);
        m_items.insert(row, value);
        endInsertRows();
    }
    void remove(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }
    // Announces a change without making one, which is enough to see which rows the list repaints.
    void touch(int row) { Q_EMIT dataChanged(index(row), index(row)); }
    // Counts moves asked by the list and moves made directly by a test alike.
    int moves = 0;

private:
    QList<int> m_items;
};

// Counts what it is asked to paint; a button and a drag handle at the right.
class CountingPainter : public ListRowPainter {
public:
    // Called through a const interface, hence the mutable records. A row painted twice counts
    // twice in `calls` and `rows`, while `last` keeps just its latest state.
    void paint(QPainter &painter, const Row &row) const override
    {
        ++calls;
        rows.push_back(row.index.row());
        last[row.index.row()] = row;
        painter.drawText(row.rect, Qt::AlignVCenter, row.index.data().toString());
    }
    QList<ListRowButton> buttons(const QModelIndex &, const QRect &rect) const override
    {
        // QRect::right() is the last pixel inside, so in a row spanning x 0 to 299 the button
        // covers 219 to 248 and the handle 264 to 293. Clicks at x = 40 therefore miss both. The
        // final field is true for the handle alone.
        return {ListRowButton{kButtonId, QRect(rect.right() - 80, rect.top() + 5, 30, 30), QStringLiteral("Do"), false},
                ListRowButton{kHandleId, QRect(rect.right() - 35, rect.top() + 5, 30, 30), {}, true}};
    }
    void reset() const
    {
        calls = 0;
        rows.clear();
        last.clear();
    }
    mutable int calls = 0;
    mutable std::vector<int> rows;
    // Keyed by row. at() throws for a row not painted since the last reset, so the tests first
    // check that the row is there.
    mutable std::map<int, Row> last;
};

// Model, list and painter wired together as an application would do it. The model is declared
// before the list so that it is destroyed after it, and the list never outlives the rows it shows.
struct ListRig {
    std::unique_ptr<NumberModel> model;
    std::unique_ptr<VirtualList> list;
    // Owned by the list once it is handed over, so this pointer is good for as long as the list
    // lives.
    CountingPainter *painter = nullptr;

    explicit ListRig(int count, bool reorderable = true)
    {
        model = std::make_unique<NumberModel>(count);
        list = std::make_unique<VirtualList>();
        auto owned = std::make_unique<CountingPainter>();
        // The plain pointer has to be taken before the move below leaves `owned` empty.
        painter = owned.get();
        list->setRowPainter(std::move(owned));
        list->setRowHeight(kRowHeight);
        list->setReorderable(reorderable);
        list->setModel(model.get());
        list->resize(300, 400);
        // The list merely asks for a move and the model carries it out. The call is direct, within
        // the emit, so a test can look at the model as soon as the key or the release has been
        // handled.
        QObject::connect(list.get(), &VirtualList::moved, model.get(), [m = model.get()](int from, int to) { m->move(from, to); });
        list->show();
        // Paint events need an exposed window, and the tests that count painted rows rely on them.
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    }
    QWidget *viewport() const { return list->viewport(); }
    QScrollBar *bar() const { return list->verticalScrollBar(); }
    // Paints now, after the updates asked so far; returns the rows painted.
    std::vector<int> paintPending() const
    {
        // The records are cleared first, so the result holds just what the pending updates paint.
        // An empty result means that nothing on screen was invalidated.
        painter->reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return painter->rows;
    }
    // In viewport coordinates, so the point holds for the present scroll position; take it right
    // before the press.
    QPoint handleOf(int row) const { return list->buttonRect(row, kHandleId).center(); }
};
} // namespace

class ReorderListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and each of its data rows, so
    // simulated time never carries over from one case to the next.
    void init() { clock = std::make_unique<ManualScheduler>(); }
    void cleanup()
    {
        // Deferred deletions run while the scheduler still exists; the reset comes after them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.reset();
    }

    void dropIndexCountsAfterRemoval_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("from");
        // The top edge of the lifted row, in pixels from the top of row 0.
        QTest::addColumn<double>("top");
        QTest::addColumn<int>("to");
        QTest::newRow("first to the end") << 5 << 0 << 160.0 << 4;
        QTest::newRow("middle to the top") << 5 << 2 << 0.0 << 0;
        QTest::newRow("middle to the bottom") << 5 << 2 << 160.0 << 4;
        QTest::newRow("middle in place") << 5 << 2 << 80.0 << 2;
        QTest::newRow("just short of the next gap") << 5 << 2 << 99.0 << 2;
        // Row 2 rests at 80. At 100 the quotient is 2.5 and the row stays at 2; at 101, the next
        // case, it is past the half and goes to 3.
        QTest::newRow("halfway stays above") << 5 << 2 << 100.0 << 2;
        QTest::newRow("just past half a row") << 5 << 2 << 101.0 << 3;
        // 900 / 40 would be slot 22; the result is held to the last row, 4, just as the negative
        // top in the next case is held to 0.
        QTest::newRow("beyond the end") << 5 << 1 << 900.0 << 4;
        QTest::newRow("above the top") << 5 << 3 << -50.0 << 0;
        QTest::newRow("one row") << 1 << 0 << 0.0 << 0;
        // 9998.75 rows down rounds to 9999, the last row. The offset is a double, and the case
        // checks that it stays exact enough at this length.
        QTest::newRow("far down a long list") << 10000 << 10 << 9998.0 * 40 + 30 << 9999;
    }

    void dropIndexCountsAfterRemoval()
    {
        QFETCH(int, count);
        QFETCH(int, from);
        QFETCH(double, top);
        QFETCH(int, to);
        QCOMPARE(VirtualList::dropIndex(count, from, top, kRowHeight), to);
    }

    void draggingARowReportsFromAndTo_data()
    {
        QTest::addColumn<int>("from");
        // How far the pointer travels. Added to the row's own top it gives the drop position: row
        // 2 with 90 is 80 + 90 = 170, or 4.25 rows, so slot 4.
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("to"); // -1: nothing reported
        QTest::newRow("first down four") << 0 << 170 << 4;
        QTest::newRow("middle to the top") << 2 << -90 << 0;
        QTest::newRow("middle down two") << 2 << 90 << 4;
        QTest::newRow("dropped in place") << 2 << 10 << -1;
        // Zero is a special case in the test body: the pointer goes 120 px down and the same
        // distance back.
        QTest::newRow("dragged away and back") << 1 << 0 << -1;
        QTest::newRow("past the first row") << 3 << -400 << 0;
    }

    void draggingARowReportsFromAndTo()
    {
        QFETCH(int, from);
        QFETCH(int, dy);
        QFETCH(int, to);
        ListRig rig(10000);
        QSignalSpy moved(rig.list.get(), &VirtualList::moved);
        QSignalSpy started(rig.list.get(), &VirtualList::dragStarted);

        KitMouse::Drag d = KitMouse::press(rig.viewport(), rig.handleOf(from));
        QCOMPARE(d.target.data(), rig.viewport());
        // The drag starts with the press on the handle, before the pointer has moved at all.
        QCOMPARE(spiedInts(started), QList<int>{from});
        QVERIFY(rig.list->isDragging());
        if (dy == 0) {
            // Each move is relative to where the pointer is, so these two cancel out. On the way
            // the row has been over other slots, and still nothing may be reported.
            KitMouse::move(d, *clock, QPoint(0, 120), 4, 20);
            KitMouse::move(d, *clock, QPoint(0, -120), 4, 20);
        } else {
            KitMouse::move(d, *clock, QPoint(0, dy), 6, 20);
        }
        // The lifted row is painted raised while the others make room.
        const std::vector<int> painted = rig.paintPending();
        // Read before the release, as the row is lifted only while the drag lasts.
        QVERIFY(rig.painter->last.count(from));
        QVERIFY(rig.painter->last.at(from).lifted);
        // Ten rows fit on screen; the bound leaves a little room for rows partly in view, yet
        // fails at once if the drag paints the whole model.
        QVERIFY(painted.size() <= 12);
        KitMouse::release(d);
        QVERIFY(!rig.list->isDragging());
        if (to < 0) {
            // A drop in place must stay silent: the model's move() can't take equal rows.
            QVERIFY(moved.isEmpty());
            QCOMPARE(rig.model->moves, 0);
            QCOMPARE(rig.model->at(from), from);
        } else {
            QCOMPARE(moved.size(), 1);
            QCOMPARE(moved.first().at(0).toInt(), from);
            QCOMPARE(moved.first().at(1).toInt(), to);
            // The value equals the row it started from, so this shows that the right row was moved
            // and not just that some row was.
            QCOMPARE(rig.model->at(to), from);
            QCOMPARE(rig.model->rowCount(), 10000);
            // The selection followed the row.
            QCOMPARE(rig.list->currentRow(), to);
        }
    }

    void onlyTheHandleStartsADrag()
    {
        ListRig rig(10000);
        QSignalSpy moved(rig.list.get(), &VirtualList::moved);
        QSignalSpy activated(rig.list.get(), &VirtualList::activated);
        // x = 40 is left of both painted buttons. The pointer goes from row 0 at y = 20 to row 2
        // at y = 110, on a list that does allow reordering.
        KitMouse::drag(rig.viewport(), *clock, QPoint(40, 20), QPoint(0, 90), 6, 20);
        QVERIFY(!rig.list->isDragging());
        QVERIFY(moved.isEmpty());
        QVERIFY(activated.isEmpty()); // released over another row: no tap

        ListRig fixed(10, false);
        QSignalSpy clicked(fixed.list.get(), &VirtualList::buttonClicked);
        // The painter still supplies the handle here, but a press on it starts no drag, and a
        // release 90 px away from it is no click either.
        KitMouse::drag(fixed.viewport(), *clock, fixed.handleOf(1), QPoint(0, 90), 6, 20);
        QVERIFY(!fixed.list->isDragging());
        QCOMPARE(fixed.model->moves, 0);
        QVERIFY(clicked.isEmpty());
    }

    void aDragNearTheBottomEdgeScrollsTheList()
    {
        ListRig rig(10000);
        const QPoint press = rig.handleOf(2);
        KitMouse::Drag d = KitMouse::press(rig.viewport(), press);
        // Takes the pointer to y = 395, five pixels above the bottom edge of a 400 px viewport.
        // Arriving there doesn't scroll yet; the list scrolls as time passes.
        KitMouse::move(d, *clock, QPoint(0, 395 - press.y()), 4, 16);
        QCOMPARE(rig.bar()->value(), 0);
        // The pointer stands still during this time, so all of the scrolling comes from the
        // scheduler.
        clock->advance(1000); // about 60 frames
        const int scrolled = rig.bar()->value();
        QVERIFY(scrolled > 200);
        KitMouse::release(d);
        QCOMPARE(rig.model->moves, 1);
        // The row lands where the pointer took it in the scrolled list.
        const int to = VirtualList::dropIndex(10000, 2, 2 * kRowHeight + (395 + scrolled - press.y()), kRowHeight);
        // The drop position is the row's top plus the pointer's travel plus the scrolled distance.
        // With a press at y = 99 and 240 px scrolled, that is 80 + 296 + 240 = 616, or slot 15,
        // well past the 8 that scrolling alone would give.
        QVERIFY(to > 2 + scrolled / kRowHeight);
        QCOMPARE(rig.model->at(to), 2);
        QCOMPARE(rig.list->currentRow(), to);
    }

    void tapsAndButtons()
    {
        ListRig rig(10000);
        QSignalSpy activated(rig.list.get(), &VirtualList::activated);
        QSignalSpy clicked(rig.list.get(), &VirtualList::buttonClicked);
        QSignalSpy current(rig.list.get(), &VirtualList::currentRowChanged);
        // y = 140 falls in row 3, and x = 40 is clear of the buttons. A tap both selects the row
        // and activates it.
        QTest::mouseClick(rig.viewport(), Qt::LeftButton, {}, QPoint(40, 3 * kRowHeight + 20));
        QCOMPARE(spiedInts(activated), QList<int>{3});
        QCOMPARE(rig.list->currentRow(), 3);
        QCOMPARE(spiedInts(current), QList<int>{3});
        const QPoint button = rig.list->buttonRect(5, kButtonId).center();
        QTest::mouseClick(rig.viewport(), Qt::LeftButton, {}, button);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(0).toInt(), 5);
        QCOMPARE(clicked.first().at(1).toInt(), kButtonId);
        // Still the one from the tap above: a click on a painted button doesn't activate its row
        // as well.
        QCOMPARE(activated.size(), 1);

        // Hover: the row and the button under the pointer are painted so.
        QTest::mouseMove(rig.viewport(), button);
        QCOMPARE(rig.list->hoveredRow(), 5);
        rig.painter->reset();
        // repaint() paints the whole viewport at once, so the state of each visible row can be
        // read without waiting for events.
        rig.viewport()->repaint();
        QVERIFY(rig.painter->last.count(5));
        QVERIFY(rig.painter->last.at(5).hovered);
        QCOMPARE(rig.painter->last.at(5).hoveredButton, kButtonId);
        // A hover change repaints the two rows only.
        QTest::mouseMove(rig.viewport(), QPoint(40, 6 * kRowHeight + 20));
        const std::vector<int> painted = rig.paintPending();
        // Row 5 loses the hover and row 6 gains it. The set ignores order and repeats, which don't
        // matter here.
        QCOMPARE(std::set<int>(painted.begin(), painted.end()), (std::set<int>{5, 6}));
        QVERIFY(rig.painter->last.at(6).hovered);
        QCOMPARE(rig.painter->last.at(6).hoveredButton, -1);
    }

    void keyboardNavigation()
    {
        ListRig rig(10000);
        // The focus check at the end needs an active window; setFocus() alone takes effect only
        // once the window is active.
        QApplication::setActiveWindow(rig.list.get());
        rig.list->setFocus();
        QSignalSpy activated(rig.list.get(), &VirtualList::activated);
        auto key = [&](Qt::Key k) { QTest::keyClick(rig.list.get(), k); };
        // With no current row yet, Down selects the first row rather than the second.
        key(Qt::Key_Down);
        QCOMPARE(rig.list->currentRow(), 0);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(rig.list->currentRow(), 2);
        key(Qt::Key_Up);
        QCOMPARE(rig.list->currentRow(), 1);
        key(Qt::Key_PageDown);
        QCOMPARE(rig.list->currentRow(), 11); // a page is ten rows
        key(Qt::Key_End);
        QCOMPARE(rig.list->currentRow(), 9999);
        QCOMPARE(rig.bar()->value(), rig.bar()->maximum()); // scrolled into view
        // At the last row, Down neither wraps around nor clears the selection.
        key(Qt::Key_Down);
        QCOMPARE(rig.list->currentRow(), 9999);
        key(Qt::Key_PageUp);
        QCOMPARE(rig.list->currentRow(), 9989);
        // Going up a page has to scroll the new row into view, so its top can't lie above the
        // viewport.
        QVERIFY(rig.list->rowRect(9989).top() >= 0);
        key(Qt::Key_Home);
        QCOMPARE(rig.list->currentRow(), 0);
        QCOMPARE(rig.bar()->value(), 0);
        // Return and the keypad's Enter both activate the current row: first row 0, then row 1.
        key(Qt::Key_Return);
        key(Qt::Key_Down);
        key(Qt::Key_Enter);
        QCOMPARE(spiedInts(activated), (QList<int>{0, 1}));
        // The current row carries the focus ring while the list has focus.
        QVERIFY(rig.list->hasFocus());
        rig.list->viewport()->repaint();
        QVERIFY(rig.painter->last.at(1).focused);
        QVERIFY(!rig.painter->last.at(0).focused);
    }

    void keyboardMovesTheCurrentRow()
    {
        ListRig rig(10000);
        QSignalSpy moved(rig.list.get(), &VirtualList::moved);
        // The keys act on the current row, so it has to be set first.
        rig.list->setCurrentRow(5);
        QTest::keyClick(rig.list.get(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.last().at(0).toInt(), 5);
        QCOMPARE(moved.last().at(1).toInt(), 6);
        QCOMPARE(rig.model->at(6), 5);
        QCOMPARE(rig.list->currentRow(), 6);
        // Alt works like Ctrl. Two presses take the row from 6 through 5 to 4, which only works
        // because the selection follows the row after each move.
        QTest::keyClick(rig.list.get(), Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(rig.list.get(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(moved.last().at(1).toInt(), 4);
        QCOMPARE(rig.model->at(4), 5);
        QCOMPARE(rig.list->currentRow(), 4);
        // Nothing moves past the ends.
        rig.list->setCurrentRow(0);
        QTest::keyClick(rig.list.get(), Qt::Key_Up, Qt::ControlModifier);
        rig.list->setCurrentRow(9999);
        QTest::keyClick(rig.list.get(), Qt::Key_Down, Qt::ControlModifier);
        // One move down and two up from before; the two key presses at the ends have added none.
        QCOMPARE(moved.size(), 3);
        // A list that is not reorderable only moves the selection.
        ListRig fixed(10, false);
        QSignalSpy fixedMoved(fixed.list.get(), &VirtualList::moved);
        fixed.list->setCurrentRow(2);
        // Without reordering the modifier makes no difference, and Down goes from row 2 to row 3.
        QTest::keyClick(fixed.list.get(), Qt::Key_Down, Qt::ControlModifier);
        QVERIFY(fixedMoved.isEmpty());
        QCOMPARE(fixed.list->currentRow(), 3);
    }

    void onlyTheRowsOnScreenArePainted()
    {
        ListRig rig(10000);
        rig.painter->reset();
        rig.viewport()->repaint();
        QCOMPARE(rig.painter->calls, 10); // 400 px of 40 px rows
        QCOMPARE(*std::min_element(rig.painter->rows.begin(), rig.painter->rows.end()), 0);
        // Half a row beyond row 5000: 20 px of it remain, nine whole rows take 360 px and row 5010
        // gets the last 20 px, eleven rows in all.
        rig.bar()->setValue(5000 * kRowHeight + 20);
        rig.painter->reset();
        rig.viewport()->repaint();
        QCOMPARE(rig.painter->calls, 11); // two rows show in part
        // Eleven different rows, so none was painted twice.
        QCOMPARE(std::set<int>(rig.painter->rows.begin(), rig.painter->rows.end()).size(), size_t(11));
        QCOMPARE(*std::min_element(rig.painter->rows.begin(), rig.painter->rows.end()), 5000);
        // Both ends of the pair are included.
        QCOMPARE(rig.list->visibleRows(), qMakePair(5000, 5010));

        // No widget per row: ten rows or ten thousand, the same children.
        ListRig small(10);
        QCOMPARE(rig.list->findChildren<QObject *>().size(), small.list->findChildren<QObject *>().size());
    }

    void modelChangesRepaintOnlyWhatTheyTouch()
    {
        ListRig rig(10000);
        // Flushes what showing the window left pending, so that the checks below see just their
        // own repaints.
        rig.paintPending();
        rig.list->setCurrentRow(3);
        QCOMPARE(rig.paintPending(), std::vector<int>{3});
        rig.model->touch(5000); // off screen
        QVERIFY(rig.paintPending().empty());
        rig.model->touch(7);
        QCOMPARE(rig.paintPending(), std::vector<int>{7});
        // Nothing visible changes, but the scroll range must still grow by one row.
        rig.model->insert(6000, -1); // below the screen
        QVERIFY(rig.paintPending().empty());
        QCOMPARE(rig.list->rowCount(), 10001);
        QCOMPARE(rig.bar()->maximum(), 10001 * kRowHeight - 400);
        rig.model->insert(5, -2); // on screen: the rows from there shift
        const std::vector<int> shifted = rig.paintPending();
        // Rows 0 to 4 keep their place and are left alone.
        QCOMPARE(std::set<int>(shifted.begin(), shifted.end()), (std::set<int>{5, 6, 7, 8, 9}));
        QCOMPARE(rig.list->currentRow(), 3);
        rig.model->insert(0, -3);
        rig.paintPending();
        QCOMPARE(rig.list->currentRow(), 4); // the selection stays on its row
        // A removal above the current row moves the selection up by one, so it stays on the same
        // value, 3.
        rig.model->remove(1);
        QCOMPARE(rig.list->currentRow(), 3);
        // The current row itself moves here and takes the selection along. The next move passes a
        // row from below it to the top and pushes it on to 8001.
        rig.model->move(3, 8000);
        QCOMPARE(rig.list->currentRow(), 8000);
        rig.model->move(9000, 0);
        QCOMPARE(rig.list->currentRow(), 8001);
        QCOMPARE(rig.model->at(8001), 3);
        rig.model->remove(8001);
        QCOMPARE(rig.list->currentRow(), 8001); // the row that took its place
        // 10000 rows, three inserted and two removed; the moves don't change the count.
        QCOMPARE(rig.list->rowCount(), 10001);
    }

    void aModelChangeUnderADragKeepsTheRightRow()
    {
        ListRig rig(100);
        QSignalSpy moved(rig.list.get(), &VirtualList::moved);
        KitMouse::Drag d = KitMouse::press(rig.viewport(), rig.handleOf(4));
        KitMouse::move(d, *clock, QPoint(0, 2 * kRowHeight), 4, 16);
        // The pointer hasn't moved, so the drop position is still 160 + 80 = 240 px, slot 6, while
        // the row being dragged has become 5. The report must use the new number for the source.
        rig.model->insert(0, -1); // the lifted row is now row 5
        KitMouse::release(d);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().at(0).toInt(), 5);
        QCOMPARE(moved.first().at(1).toInt(), 6);

        d = KitMouse::press(rig.viewport(), rig.handleOf(2));
        KitMouse::move(d, *clock, QPoint(0, kRowHeight), 2, 16);
        rig.model->remove(2); // the lifted row is gone: the drag ends
        QVERIFY(!rig.list->isDragging());
        // The button is still down after the drag has ended; letting go must not report a move for
        // a row that no longer exists.
        KitMouse::release(d);
        QCOMPARE(moved.size(), 1);
    }

    void aHeaderScrollsWithTheRows()
    {
        ListRig rig(100, false);
        // Created without a parent. setHeader() puts it under the viewport, as checked below, and
        // Qt then deletes it along with that parent.
        auto *header = new QWidget();
        header->setFixedHeight(120);
        auto *field = new QPushButton(QStringLiteral("In the header"), header);
        field->setGeometry(10, 80, 120, 30);
        rig.list->setHeader(header);
        QCOMPARE(header->parentWidget(), rig.viewport());
        QCOMPARE(rig.list->headerHeight(), 120);
        // The scroll range counts the header as content: 120 + 4000 less the viewport's height.
        QCOMPARE(rig.bar()->maximum(), 120 + 100 * kRowHeight - rig.viewport()->height());
        // Row 0 starts under the header; a tap on the header is no row.
        QCOMPARE(rig.list->rowRect(0).top(), 120);
        // y = 119 is the header's last pixel. In the next check, 161 is one pixel into row 1,
        // which starts at 160.
        QCOMPARE(rig.list->rowAt(QPoint(40, 119)), -1);
        QCOMPARE(rig.list->rowAt(QPoint(40, 120 + kRowHeight + 1)), 1);
        QSignalSpy activated(rig.list.get(), &VirtualList::activated);
        // A point in the header that is clear of its push button, which covers x 10 to 129 and y
        // 80 to 109.
        QTest::mouseClick(rig.viewport(), Qt::LeftButton, {}, QPoint(200, 20));
        QVERIFY(activated.isEmpty());
        QTest::mouseClick(rig.viewport(), Qt::LeftButton, {}, QPoint(40, 120 + 2 * kRowHeight + 5));
        QCOMPARE(spiedInts(activated), QList<int>{2});

        // Scrolled by 200: the header has gone up with the rows.
        rig.bar()->setValue(200);
        QCOMPARE(header->y(), -200);
        // The viewport's top now shows content position 200. Less the header's 120 that leaves 80
        // px, exactly the start of row 2.
        QCOMPARE(rig.list->rowAt(QPoint(40, 0)), (200 - 120) / kRowHeight);
        QCOMPARE(rig.list->visibleRows().first, 2);
        // The header's control that takes the focus comes back into view.
        field->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // The button sits 80 px down in the header, so any scroll position beyond 80 would cut off
        // its top.
        QVERIFY(rig.bar()->value() <= 80);
        QVERIFY(header->y() + 80 >= 0);
        // A header that grows moves the rows down.
        header->setFixedHeight(160);
        // Delivers the events posted by the resize before the new height is read.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.list->headerHeight(), 160);
        // rowRect() is relative to the viewport; adding the scroll position gives the place in the
        // content, so the check holds however far the list is scrolled.
        QCOMPARE(rig.list->rowRect(0).top() + rig.bar()->value(), 160);
    }

    void arrowKeysReachARowsButtons()
    {
        ListRig rig(20, false);
        QSignalSpy activated(rig.list.get(), &VirtualList::activated);
        QSignalSpy clicked(rig.list.get(), &VirtualList::buttonClicked);
        rig.list->setFocus();
        rig.list->setCurrentRow(4);
        // Right: the row's first button, then the next; no further than the last.
        QTest::keyClick(rig.list.get(), Qt::Key_Right);
        QCOMPARE(rig.list->keyButton(), kButtonId);
        // The first of these reaches the handle and the second has nowhere to go. The order is the
        // one in which the painter returns its buttons.
        QTest::keyClick(rig.list.get(), Qt::Key_Right);
        QTest::keyClick(rig.list.get(), Qt::Key_Right);
        QCOMPARE(rig.list->keyButton(), kHandleId);
        // Back to the first button, so that Return clicks it instead of activating row 4.
        QTest::keyClick(rig.list.get(), Qt::Key_Left);
        QTest::keyClick(rig.list.get(), Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(0).toInt(), 4);
        QCOMPARE(clicked.first().at(1).toInt(), kButtonId);
        QVERIFY(activated.isEmpty());
        // Left past the first button comes back to the row itself.
        QTest::keyClick(rig.list.get(), Qt::Key_Left);
        QCOMPARE(rig.list->keyButton(), -1);
        QTest::keyClick(rig.list.get(), Qt::Key_Return);
        QCOMPARE(spiedInts(activated), QList<int>{4});
        // Another row starts from the row itself.
        QTest::keyClick(rig.list.get(), Qt::Key_Right);
        // Leaving the row drops the chosen button; otherwise Return on row 5 would press a button
        // the user never picked there.
        QTest::keyClick(rig.list.get(), Qt::Key_Down);
        QCOMPARE(rig.list->currentRow(), 5);
        QCOMPARE(rig.list->keyButton(), -1);
    }

    void rowsKeepToTheirMaximumWidthInTheMiddle()
    {
        ListRig rig(20, false);
        rig.list->resize(900, 400);
        rig.list->setMaxRowWidth(500);
        // The spare width is split evenly. A viewport 900 px wide gives 200, with rows covering x
        // 200 to 699.
        const int left = (rig.viewport()->width() - 500) / 2;
        QCOMPARE(rig.list->rowRect(2), QRect(left, 2 * kRowHeight, 500, kRowHeight));
        // The margins beside the rows belong to no row. The four checks pin both edges to the
        // pixel: left and left + 499 are inside, one further out on either side is not.
        QCOMPARE(rig.list->rowAt(QPoint(left - 1, 2 * kRowHeight + 5)), -1);
        QCOMPARE(rig.list->rowAt(QPoint(left, 2 * kRowHeight + 5)), 2);
        QCOMPARE(rig.list->rowAt(QPoint(left + 499, 2 * kRowHeight + 5)), 2);
        QCOMPARE(rig.list->rowAt(QPoint(left + 500, 2 * kRowHeight + 5)), -1);
        // The buttons follow the row.
        QCOMPARE(rig.list->buttonRect(2, kButtonId).right(), (left + 499 - 80) + 29);
        // Narrower than the limit: the full width.
        rig.list->resize(400, 400);
        QCOMPARE(rig.list->rowRect(0).width(), rig.viewport()->width());
        QCOMPARE(rig.list->rowRect(0).left(), 0);
    }

    void aLongPressCtrlClickAndSpaceAreNotTaps()
    {
        ListRig rig(50, false);
        QSignalSpy activated(rig.list.get(), &VirtualList::activated);
        QSignalSpy longPressed(rig.list.get(), &VirtualList::longPressed);
        const QPoint row3(40, 3 * kRowHeight + 20);
        QTest::mousePress(rig.viewport(), Qt::LeftButton, {}, row3);
        // One millisecond short of the limit. The report comes exactly at the limit, while the
        // button is still held down.
        clock->advance(VirtualList::kLongPressMs - 1);
        QVERIFY(longPressed.isEmpty());
        clock->advance(1);
        QCOMPARE(spiedInts(longPressed), QList<int>{3});
        // Once a long press has been reported, the release that follows must not count as a tap
        // too.
        QTest::mouseRelease(rig.viewport(), Qt::LeftButton, {}, row3);
        QVERIFY(activated.isEmpty());
        // A short press is a tap; a press that moves away is no long press.
        QTest::mousePress(rig.viewport(), Qt::LeftButton, {}, row3);
        clock->advance(100);
        QTest::mouseRelease(rig.viewport(), Qt::LeftButton, {}, row3);
        // The release has ended the press, so waiting out the full time afterwards brings no
        // second long press.
        clock->advance(VirtualList::kLongPressMs);
        QCOMPARE(spiedInts(activated), QList<int>{3});
        QCOMPARE(longPressed.size(), 1);
        // A press on a painted button never becomes one.
        const QPoint button = rig.list->buttonRect(4, kButtonId).center();
        QTest::mousePress(rig.viewport(), Qt::LeftButton, {}, button);
        clock->advance(VirtualList::kLongPressMs);
        QTest::mouseRelease(rig.viewport(), Qt::LeftButton, {}, button);
        QCOMPARE(longPressed.size(), 1);

        // Ctrl+click reports at once, with no waiting, and also makes row 5 current: Space below
        // reports that same row.
        QTest::mouseClick(rig.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 5 * kRowHeight + 20));
        QCOMPARE(spiedInts(longPressed), (QList<int>{3, 5}));
        rig.list->setFocus();
        QTest::keyClick(rig.list.get(), Qt::Key_Space);
        QCOMPARE(spiedInts(longPressed), (QList<int>{3, 5, 5}));
        // The short press earlier on is still the one activation; neither Ctrl+click nor Space has
        // added to it.
        QCOMPARE(activated.size(), 1);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ReorderListTest)
#include "test_reorder_list.moc"
