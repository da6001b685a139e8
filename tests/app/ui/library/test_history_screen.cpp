/*
 * Checks a HistoryScreen that merges the plays recorded on the device with the rows kept on the
 * account, under a clock the tests move by hand. Each test calls begin() to set the start time,
 * the history and the account's reply, then play() and at() to move the clock forward while
 * recording, and open() to push the page. The results are read as short strings of headings, ids
 * or ticks. The page keeps listening to the history and the account reply after it opens, so
 * cleanup takes the pages down before the history they use.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "state/play_history_state.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/history_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QtTest>

#include <ctime>

namespace {
const char *const kAccount = "/api/playlists/history";

// Local time "2026-03-10T07:05" in milliseconds.
qint64 ms(const QString &local) { return QDateTime::fromString(local, Qt::ISODate).toMSecsSinceEpoch(); }

QJsonObject accountReply(const QList<qint64> &ids) { return QJsonObject{{"tracks", tracksJson(ids)}}; }
} // namespace

class HistoryScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // The scope is given only the raw pointer, so this object has to outlive every page that reads
    // it.
    std::unique_ptr<PlayHistoryState> history;
    // Tells cleanup() whether begin() has set the fixture up. The setup is not in init() because
    // each test needs its own start time.
    bool up = false;

    // The app's objects with the clock at `now` (local time); the account's
    // history answers `reply` after `delayMs`.
    void begin(const QString &now, bool signedIn = false, const QJsonValue &reply = accountReply({}), int status = 200,
               int delayMs = 0)
    {
        f.setUp(ms(now));
        up = true;
        history = std::make_unique<PlayHistoryState>();
        // The history has to finish its start-up before a play is recorded or a page reads it.
        QVERIFY(f.finish(history->bootstrap()));
        f.scope->provide<PlayHistoryState>(history.get());
        FakeResponse response = FakeResponse::json(reply, status);
        response.delayMs = delayMs;
        f.server->on("GET", kAccount, response);
        if (signedIn)
            f.api->setToken(QStringLiteral("account-token"));
    }

    // "id@2026-03-10T07:05" words in time order: the clock moves there and
    // the track is played.
    void play(const QString &plays)
    {
        // The words must be in time order, since at() refuses to go back. In "1@2026-03-10T06:00"
        // the part before the sign is the track id and the rest the local time.
        for (const QString &word : plays.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList parts = word.split(QLatin1Char('@'));
            at(parts.at(1));
            QVERIFY(f.finish(history->record(PlayerUiFixture::track(parts.at(0).toLongLong()))));
        }
    }

    void at(const QString &local)
    {
        // Works out the distance from the current clock, so callers can name plain times. A step
        // of 0 is fine and is common: the first play is often at the very time begin() was given.
        const qint64 step = ms(local) - f.clock->nowMs();
        QVERIFY(step >= 0);
        f.clock->advance(step);
    }

    // Opens the page; with `waitMs` the account's reply (delayed that much)
    // has come in when it returns.
    QPointer<HistoryScreen> open(int waitMs = -1)
    {
        // A weak pointer, because a popped page is destroyed while the test still holds it.
        QPointer<HistoryScreen> page = new HistoryScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        // The default of -1 returns without waiting for the account. A value of 0 still waits, for
        // a reply that has no delay.
        if (waitMs >= 0) {
            f.waitPastDelay(waitMs);
            f.settle();
        }
        return page;
    }

    // The titles carry their counts, as in "Today (1)|Yesterday (1)". A page without headings
    // gives an empty string, which is how tests describe the empty state.
    static QString headers(HistoryScreen *page)
    {
        QStringList out;
        for (const CatalogRow &row : page->rows()->rows()) {
            if (row.kind == CatalogRow::Kind::Heading)
                out << row.title;
        }
        return out.join(QLatin1Char('|'));
    }

    // Here the label is given without its count. A section that does not exist gives an empty
    // string, so "no such section" and "no rows" are compared in the same way.
    static QString sectionIds(HistoryScreen *page, const QString &label)
    {
        QList<qint64> ids;
        for (const HistoryScreen::Section &s : page->sections()) {
            if (s.label == label) {
                for (const PlayHistoryEntry &e : s.entries)
                    ids << e.track.id;
            }
        }
        return joinIds(ids);
    }

    // The ticks of the song rows: the track id when ticked, "-" when not.
    static QString ticks(HistoryScreen *page)
    {
        // The counter moves on song rows alone because allTracks() has no entries for headings.
        // Counting headings too would pair each tick with the wrong track.
        QStringList out;
        int song = 0;
        for (const CatalogRow &row : page->rows()->rows()) {
            if (row.kind != CatalogRow::Kind::Song)
                continue;
            out << (row.selected ? QString::number(page->allTracks().at(song).id) : QStringLiteral("-"));
            ++song;
        }
        return out.join(QLatin1Char(' '));
    }

    // With button at -1 the row itself is tapped; otherwise the click lands on that painted button
    // of the row.
    void click(HistoryScreen *page, int row, int button = -1, Qt::KeyboardModifiers mods = {})
    {
        QVERIFY(f.clickRow(page->list(), row, button, mods));
    }

    // Matches the start of the label and gives null when the toolbar is gone or no button fits.
    // The callers use the result directly, so they need something selected first.
    static QAbstractButton *toolbarButton(HistoryScreen *page, const QString &text)
    {
        SongSelectToolbar *bar = page->selectionToolbar();
        if (!bar)
            return nullptr;
        for (QAbstractButton *b : bar->buttons()) {
            if (b->text().startsWith(text))
                return b;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Before anything reads local time: these plays happen in Berlin.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // Proves the zone took effect: Berlin is two hours ahead in July, which is 7200 seconds.
        // Without it the midnight and clock-change cases would test some other zone.
        QCOMPARE(QDateTime::fromString(QStringLiteral("2026-07-01T12:00"), Qt::ISODate).offsetFromUtc(), 7200);
    }

    void cleanup()
    {
        if (!up)
            return;
        // The order matters. Dropping the navigator and settling destroys the pages, which still
        // listen to the history; after that the history can go, and the rest of the fixture last.
        f.nav.reset();
        f.settle();
        history.reset();
        f.tearDown();
        up = false;
    }

    // Sections follow calendar dates, not elapsed hours. On the spring change day, 28 March 23:30
    // is only 23 hours before 29 March 23:30 but still belongs to Yesterday. In the midnight case
    // a play four minutes old is Yesterday as well. The subtitle belongs to the newest play, which
    // comes first.
    void sectionsFollowTheCalendarDay_data()
    {
        QTest::addColumn<QString>("plays");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("firstSubtitle");
        QTest::newRow("three today") << "1@2026-03-10T06:00 2@2026-03-10T06:30 3@2026-03-10T07:05" << "2026-03-10T10:00"
                                     << "Today (3)" << "Artist 3 · 07:05";
        QTest::newRow("across midnight") << "1@2026-03-10T23:58 2@2026-03-11T00:01" << "2026-03-11T00:02"
                                         << "Today (1)|Yesterday (1)" << "Artist 2 · 00:01";
        // 29 March 2026 has 23 hours in Berlin, 25 October 2026 has 25.
        QTest::newRow("spring change day") << "1@2026-03-28T23:30 2@2026-03-29T01:30 3@2026-03-29T03:30" << "2026-03-29T23:30"
                                           << "Today (2)|Yesterday (1)" << "Artist 3 · 03:30";
        QTest::newRow("autumn change day, seen next day") << "1@2026-10-24T23:30 2@2026-10-25T01:30 3@2026-10-25T23:50"
                                                          << "2026-10-26T00:10" << "Yesterday (2)|This week (1)"
                                                          << "Artist 3 · 23:50";
        // Seen on 10 March, a play from the 7th is three days old and falls in This week, while
        // one from the 1st is nine days old and falls in Earlier.
        QTest::newRow("week and earlier") << "1@2026-03-01T10:00 2@2026-03-07T10:00 3@2026-03-10T09:00" << "2026-03-10T10:00"
                                          << "Today (1)|This week (1)|Earlier (1)" << "Artist 3 · 09:00";
    }

    void sectionsFollowTheCalendarDay()
    {
        QFETCH(QString, plays);
        QFETCH(QString, now);
        QFETCH(QString, expected);
        QFETCH(QString, firstSubtitle);
        // Cuts the first time out of the list: for "1@2026-03-10T06:00 2@..." the first cut leaves
        // "2026-03-10T06:00 2" and the second drops the " 2". Starting the clock there means
        // play() never has to step back.
        begin(plays.section(QLatin1Char('@'), 1, 1).section(QLatin1Char(' '), 0, 0));
        play(plays);
        at(now);
        QPointer<HistoryScreen> page = open();
        QCOMPARE(headers(page), expected);
        // Row 0 is the first heading, so row 1 is the newest play.
        QCOMPARE(page->rows()->at(1).subtitle, firstSubtitle);
        QVERIFY(!page->showsEmptyState());
        QVERIFY(page->clearButton()->isVisible());
        QCOMPARE(f.server->count("GET", kAccount), 0); // signed out
    }

    void followsTheHistoryLive()
    {
        begin(QStringLiteral("2026-03-10T23:58"));
        play(QStringLiteral("1@2026-03-10T23:58"));
        QPointer<HistoryScreen> page = open();
        QCOMPARE(headers(page), QStringLiteral("Today (1)"));
        // The clock passes midnight with the page open. The new play must make the page sort the
        // old one again by the new date, moving track 1 from Today to Yesterday without reopening.
        play(QStringLiteral("2@2026-03-11T00:01"));
        f.settle();
        QCOMPARE(headers(page), QStringLiteral("Today (1)|Yesterday (1)"));
    }

    // The account holds two tracks in every case, but only the signed-in page may ask for them.
    void withoutLocalPlays_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("plays");
        QTest::addColumn<QString>("before"); // before the account's reply ("" : the empty state)
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("clear");
        QTest::newRow("signed out, nothing played") << false << "" << "" << "" << false;
        QTest::newRow("signed out, two plays") << false << "1@2026-03-10T09:00 2@2026-03-10T09:01" << "Today (2)" << "Today (2)" << true;
        QTest::newRow("signed in, nothing played") << true << "" << "" << "On your account (2)" << false;
    }

    void withoutLocalPlays()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, plays);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, clear);
        // The 300 ms delay keeps the account's reply away long enough to look at the page before
        // it arrives.
        begin(QStringLiteral("2026-03-10T09:00"), signedIn, accountReply({5, 6}), 200, 300);
        play(plays);
        QPointer<HistoryScreen> page = open();
        QCOMPARE(headers(page), before);
        // The empty state shows while the account is still being asked, and gives way once rows
        // arrive.
        QCOMPARE(page->showsEmptyState(), before.isEmpty());
        if (before.isEmpty()) {
            QCOMPARE(page->findChild<PlainLabel *>(QStringLiteral("historyEmptyTitle"))->text(), QStringLiteral("No plays yet"));
            QCOMPARE(page->findChild<PlainLabel *>(QStringLiteral("historyEmptyBody"))->text(),
                     QStringLiteral("Songs you play will show up here."));
        }
        f.waitPastDelay(300);
        f.settle();
        QCOMPARE(headers(page), after);
        QCOMPARE(page->showsEmptyState(), after.isEmpty());
        // The clear button depends on local plays alone: account rows by themselves do not bring
        // it up.
        QCOMPARE(page->clearButton()->isVisible(), clear);
        const QList<RecordedRequest> asked = f.server->requests("GET", kAccount);
        QCOMPARE(asked.size(), signedIn ? 1 : 0);
        if (signedIn)
            QCOMPARE(asked.first().queryValue("limit"), QStringLiteral("80"));
    }

    void accountRowsAreReadLoosely_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("accountIds");
        // Of these, 0 and -3 are not valid ids, "x" is not an object, and track 2 is already among
        // the local plays. That leaves 9 and 4, in the order the server sent them.
        const QJsonArray mixed{trackJson(0), trackJson(-3), trackJson(2), QStringLiteral("x"), trackJson(9), trackJson(4)};
        QTest::newRow("ids up to 0 and local tracks left out") << QJsonValue(QJsonObject{{"tracks", mixed}}) << 200 << "9 4";
        QTest::newRow("tracks not a list") << QJsonValue(QJsonObject{{"tracks", "no"}}) << 200 << "";
        QTest::newRow("a list, not a map") << QJsonValue(QJsonArray{trackJson(9)}) << 200 << "";
        // The body holds a usable track, so this shows that the status decides and the body of a
        // failed reply is not read.
        QTest::newRow("a failure") << QJsonValue(QJsonObject{{"tracks", QJsonArray{trackJson(9)}}}) << 500 << "";
    }

    void accountRowsAreReadLoosely()
    {
        QFETCH(QJsonValue, reply);
        QFETCH(int, status);
        QFETCH(QString, accountIds);
        begin(QStringLiteral("2026-03-10T09:00"), true, reply, status);
        play(QStringLiteral("1@2026-03-10T09:00 2@2026-03-10T09:01"));
        QPointer<HistoryScreen> page = open(0);
        QCOMPARE(sectionIds(page, QStringLiteral("Today")), QStringLiteral("2 1"));
        QCOMPARE(sectionIds(page, QStringLiteral("On your account")), accountIds);
        // The empty text is handled apart because splitting it would give one empty part and so a
        // count of 1.
        const int accountRows = accountIds.isEmpty() ? 0 : int(accountIds.split(QLatin1Char(' ')).size());
        // One heading and two local plays, then a second heading only when there are account rows.
        // With 9 and 4 that makes 1 + 2 + 1 + 2 = 6.
        QCOMPARE(page->rows()->rowCount(), 1 + 2 + (accountRows ? 1 + accountRows : 0));
        if (accountRows) {
            // An account row shows the artist alone.
            QCOMPARE(page->rows()->at(4).subtitle, QStringLiteral("Band 9"));
            // Two local plays and two account rows; the headings are not part of this list.
            QCOMPARE(page->allTracks().size(), 4);
        }
    }

    // Selection is kept by track id while the rows are single plays. Ticking one play of a track
    // therefore ticks all its plays, and a second tap on any of them clears them all.
    void selectionCountsRowsAndTakesEveryRowOfAnId()
    {
        begin(QStringLiteral("2026-03-10T09:00"));
        // Newest first: 1, 1, 2, 1.
        play(QStringLiteral("1@2026-03-10T09:00 2@2026-03-10T09:01 1@2026-03-10T09:02 1@2026-03-10T09:03"));
        QPointer<HistoryScreen> page = open();
        QCOMPARE(headers(page), QStringLiteral("Today (4)"));
        QVERIFY(!page->selectionToolbar());

        click(page, 1, CatalogRowPainter::Check);
        QCOMPARE(ticks(page), QStringLiteral("1 1 - 1"));
        // The left number counts selected ids and the right one counts rows: three rows are ticked
        // here, but they are one track.
        QCOMPARE(page->selectionToolbar()->countText(), QStringLiteral("1 / 4"));
        // While something is selected a tap selects instead of playing.
        click(page, 3);
        QCOMPARE(ticks(page), QStringLiteral("1 1 2 1"));
        QVERIFY(!f.playerShown());
        // Row 1 is a play of track 1, so this tap unticks all three of its rows and leaves track
        // 2.
        click(page, 1);
        QCOMPARE(ticks(page), QStringLiteral("- - 2 -"));
        toolbarButton(page, QStringLiteral("Clear"))->click();
        f.settle();
        QVERIFY(!page->selectionToolbar());
        QCOMPARE(ticks(page), QStringLiteral("- - - -"));

        // A long press (Ctrl+click) selects too; select all takes one id a track.
        click(page, 3, -1, Qt::ControlModifier);
        QCOMPARE(page->selectedIds(), QSet<qint64>({2}));
        toolbarButton(page, QStringLiteral("Select all"))->click();
        f.settle();
        QCOMPARE(page->selectedIds(), QSet<qint64>({1, 2}));
        QCOMPARE(page->selectionToolbar()->countText(), QStringLiteral("2 / 4"));

        // The actions work on the ticked rows, not the ids, so repeated plays count and two ids
        // add four tracks.
        toolbarButton(page, QStringLiteral("Add to queue"))->click();
        f.settle();
        QCOMPARE(f.snack(), QStringLiteral("Added to queue · 4"));
        toolbarButton(page, QStringLiteral("Play"))->click();
        QVERIFY(f.playsFinish(1));
        // Play keeps the order of the page with its repeats. It replaces the queue: the four
        // tracks just added do not come on top.
        QCOMPARE(joinIds(PlayerUiFixture::idsOf(f.player->queue())), QStringLiteral("1 1 2 1"));
        QCOMPARE(f.player->queueLabel(), QStringLiteral("History"));
        QVERIFY(f.playerShown());
    }

    void playsFromARowOrAHeader_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("button"); // -1: a tap on the row
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("index");
        // Rows: Today (0), 3, 2, 1, Yesterday (4), 4.
        QTest::newRow("the row's play button: that track alone") << 2 << int(CatalogRowPainter::Play) << "2" << 0;
        // A tap queues the whole day and starts at the tapped track. Row 2 is track 2, which has
        // index 1 in "3 2 1".
        QTest::newRow("a tap: the day from that track") << 2 << -1 << "3 2 1" << 1;
        // A heading's button plays its own section from the start and leaves the other day out.
        QTest::newRow("today's play all") << 0 << int(CatalogRowPainter::Action) << "3 2 1" << 0;
        QTest::newRow("yesterday's play all") << 4 << int(CatalogRowPainter::Action) << "4" << 0;
    }

    void playsFromARowOrAHeader()
    {
        QFETCH(int, row);
        QFETCH(int, button);
        QFETCH(QString, queue);
        QFETCH(int, index);
        // Starts on the evening before, because the clock can only move forward and track 4 has to
        // be played first to become Yesterday.
        begin(QStringLiteral("2026-03-09T20:00"));
        play(QStringLiteral("4@2026-03-09T20:00 1@2026-03-10T09:00 2@2026-03-10T09:01 3@2026-03-10T09:02"));
        QPointer<HistoryScreen> page = open();
        QCOMPARE(headers(page), QStringLiteral("Today (3)|Yesterday (1)"));
        click(page, row, button);
        QVERIFY(f.playsFinish(1));
        QCOMPARE(joinIds(PlayerUiFixture::idsOf(f.player->queue())), queue);
        QCOMPARE(f.player->currentIndex(), index);
        QCOMPARE(f.player->queueLabel(), QStringLiteral("History"));
        QVERIFY(f.playerShown());
    }

    // An account row is hidden while the same track has a local play, so of 2 and 7 only 7 shows
    // at first. Clearing the local plays brings 2 back.
    void clearingKeepsTheAccountRows()
    {
        begin(QStringLiteral("2026-03-10T09:00"), true, accountReply({2, 7}));
        play(QStringLiteral("1@2026-03-10T09:00 2@2026-03-10T09:01"));
        QPointer<HistoryScreen> page = open(0);
        QCOMPARE(headers(page), QStringLiteral("Today (2)|On your account (1)"));
        // Something is selected first, to show that cancelling keeps the selection and clearing
        // drops it.
        click(page, 1, CatalogRowPainter::Check);
        QVERIFY(page->selectionToolbar());

        // The first round cancels with button 0 and the second confirms with button 1, on the same
        // page.
        for (const bool confirm : {false, true}) {
            page->clearButton()->click();
            f.settle();
            auto *dialog = f.nav->findChild<ModalDialog *>();
            QVERIFY(dialog);
            QCOMPARE(dialog->title(), QStringLiteral("Clear"));
            QCOMPARE(qobject_cast<QLabel *>(dialog->content())->text(), QStringLiteral("Removes local play history on this device."));
            QTest::mouseClick(dialog->actionButton(confirm ? 1 : 0), Qt::LeftButton);
            f.settle(200);
            // The old dialog has to be gone before the next round, or findChild() could return the
            // one that is closing.
            QVERIFY(f.until([&] { return !f.nav->findChild<ModalDialog *>(); }));
            f.settle();
            if (!confirm) {
                QCOMPARE(history->entries().size(), 2);
                QCOMPARE(page->selectedIds().size(), 1);
            }
        }
        QVERIFY(history->entries().isEmpty());
        QVERIFY(page->selectedIds().isEmpty());
        QVERIFY(!page->selectionToolbar());
        QCOMPARE(headers(page), QStringLiteral("On your account (2)"));
        QCOMPARE(sectionIds(page, QStringLiteral("On your account")), QStringLiteral("2 7"));
        QVERIFY(!page->clearButton()->isVisible());
        // The returning row comes from the reply already held; clearing does not ask the account
        // again.
        QCOMPARE(f.server->count("GET", kAccount), 1); // asked once only
    }

    void aReplyAfterThePageClosedIsDropped()
    {
        begin(QStringLiteral("2026-03-10T09:00"), true, accountReply({5}), 200, 300);
        QPointer<HistoryScreen> page = open();
        // Makes sure the request is out before the page is popped, so the reply really arrives
        // with no page to take it.
        QVERIFY(f.until([&] { return f.server->count("GET", kAccount) == 1; }));
        QVERIFY(f.nav->pop());
        f.settle();
        f.waitPastDelay(300);
        f.settle();
        // By now the delayed reply has come in, and it must neither keep the page alive nor start
        // another request.
        QVERIFY(!page);
        QCOMPARE(f.server->count("GET", kAccount), 1);
    }
};

QTEST_MAIN(HistoryScreenTest)
#include "test_history_screen.moc"
