/*
 * Drives one song selection by row, by track index, by id and through the toolbar it puts on a
 * real catalogue page, comparing the chosen ids, the row ticks, the toolbar text and the change
 * count. init() pushes a fresh page with three tracks before each test and builds the selection
 * over them. The selection reads the tracks through a callback that returns the member list
 * itself, so a test can replace the tracks and call showRows() to rebuild the rows. Songs sent to
 * play come back through a second callback and are recorded here.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/catalog_page.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/song_selection.h"
#include "ui/widgets/song_select.h"

#include <QAbstractButton>
#include <QtTest>

namespace {
QList<qint64> idsOf(const QList<Track> &tracks) { return PlayerUiFixture::idsOf(tracks); }
} // namespace

// The selection the song-list pages share, on a bare catalogue page: rows
// are a heading and one song row for each track.
class SongSelectionTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    CatalogPage *page = nullptr;
    SongSelection *selection = nullptr;
    QList<Track> tracks;
    QList<QList<Track>> played;
    int toolbarChanges = 0;

    // The heading takes row 0, so track i sits in row i + 1. The selection makes the song rows,
    // which is how ticks survive a rebuild.
    void showRows()
    {
        QList<CatalogRow> rows{CatalogRow::heading(QStringLiteral("Songs"), QStringLiteral("Play all"))};
        for (int i = 0; i < tracks.size(); ++i)
            rows.append(selection->songRow(tracks.at(i), i));
        page->rows()->setRows(rows);
    }

    // Null when there is no toolbar and also when it is of another type, so tests that expect none
    // at the end ask the page directly.
    SongSelectToolbar *toolbar() const { return qobject_cast<SongSelectToolbar *>(page->toolbar()); }

    // Headings are skipped, so position i in the result is track i.
    QList<bool> ticks() const
    {
        QList<bool> out;
        for (const CatalogRow &row : page->rows()->rows()) {
            if (row.kind == CatalogRow::Kind::Song)
                out.append(row.selected);
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        page = new CatalogPage();
        fireAndForget(f.nav->push(page));
        f.settle();
        tracks = {PlayerUiFixture::track(1), PlayerUiFixture::track(2), PlayerUiFixture::track(3)};
        played.clear();
        toolbarChanges = 0;
        // The return type is spelled out because a deduced one would return a copy of the list
        // instead of the member.
        selection = new SongSelection(
            page, [this]() -> const QList<Track> & { return tracks; }, [this](QList<Track> chosen) { played.append(chosen); });
        selection->setToolbarChanged([this]() { ++toolbarChanges; });
        showRows();
    }

    void cleanup()
    {
        f.tearDown();
        page = nullptr;
        selection = nullptr;
    }

    void rowsTicksAndToolbarFollowTheSet()
    {
        QVERIFY(!toolbar());
        // A heading is no song: nothing happens.
        QVERIFY(!selection->toggleRow(0));
        QVERIFY(selection->isEmpty());

        // Rows count the heading and indexes do not: row 3 is track id 3, index 0 is track id 1.
        QVERIFY(selection->toggleRow(3));
        selection->toggle(0);
        QCOMPARE(selection->ids(), (QSet<qint64>{1, 3}));
        QCOMPARE(ticks(), (QList<bool>{true, false, true}));
        QVERIFY(toolbar());
        QCOMPARE(toolbar()->countText(), QStringLiteral("2 / 3"));
        QCOMPARE(toolbarChanges, 2);
        // In list order, whatever the order of the taps.
        QCOMPARE(idsOf(selection->tracks()), (QList<qint64>{1, 3}));

        // Out of range: nothing.
        selection->toggle(3);
        selection->toggle(-1);
        QCOMPARE(selection->ids().size(), 2);

        // Rebuilt rows keep the ticks.
        showRows();
        QCOMPARE(ticks(), (QList<bool>{true, false, true}));

        // Two more toggles bring the count from 2 to 4, so the out-of-range calls added nothing.
        selection->toggleId(1);
        selection->toggleId(3);
        QVERIFY(selection->isEmpty());
        QCOMPARE(ticks(), (QList<bool>{false, false, false}));
        QVERIFY(!page->toolbar());
        QCOMPARE(toolbarChanges, 4);
    }

    void theToolbarActs()
    {
        selection->toggle(1);
        f.settle();
        QCOMPARE(toolbar()->buttons().size(), 5);

        // Select all.
        toolbar()->buttons().at(3)->click();
        f.settle();
        QCOMPARE(selection->ids(), (QSet<qint64>{1, 2, 3}));
        QCOMPARE(toolbar()->countText(), QStringLiteral("3 / 3"));

        // Play: the page's own route, with the selection in list order.
        selection->toggle(0);
        f.settle();
        toolbar()->buttons().at(0)->click();
        QCOMPARE(played.size(), 1);
        QCOMPARE(idsOf(played.first()), (QList<qint64>{2, 3}));

        // Add to queue: after what plays, and said in a snack bar.
        QVERIFY(f.playQueue({50}));
        // Playing left the selection as it was, so the same two tracks are queued behind 50.
        toolbar()->buttons().at(1)->click();
        f.settle();
        QCOMPARE(idsOf(f.player->queue()), (QList<qint64>{50, 2, 3}));
        QCOMPARE(f.snack(), QStringLiteral("Added to queue · 2"));

        // Clear.
        toolbar()->buttons().last()->click();
        f.settle();
        QVERIFY(selection->isEmpty());
        QVERIFY(!page->toolbar());
        QCOMPARE(ticks(), (QList<bool>{false, false, false}));
    }

    void resetLeavesRowsToThePage()
    {
        // Index 2 is still ticked after the reset, because only the set is emptied until update()
        // runs.
        selection->toggle(2);
        selection->reset();
        QVERIFY(selection->isEmpty());
        // The page shows its new results, then brings rows and toolbar in step.
        QCOMPARE(ticks(), (QList<bool>{false, false, true}));
        tracks = {PlayerUiFixture::track(7)};
        showRows();
        selection->update();
        QCOMPARE(ticks(), (QList<bool>{false}));
        QVERIFY(!page->toolbar());
    }

    void aRepeatedTrackCountsOnEachRow()
    {
        tracks = {PlayerUiFixture::track(1), PlayerUiFixture::track(2), PlayerUiFixture::track(1)};
        showRows();
        // The set holds ids, so choosing id 1 at index 0 also ticks index 2, and the text counts
        // rows: 2 of 3.
        selection->toggle(0);
        QCOMPARE(ticks(), (QList<bool>{true, false, true}));
        QCOMPARE(toolbar()->countText(), QStringLiteral("2 / 3"));
    }
};

QTEST_MAIN(SongSelectionTest)
#include "test_song_selection.moc"
