/*
 * Checks how PlayHistoryState records, trims, groups, predicts, stores and recovers plays, using
 * real files and a clock moved by hand. A typical test sets the clock, may seed the history file,
 * bootstraps a state and then acts through record, clear, grouped or predictUpcoming. Results are
 * compared as strings of track ids in history order, newest first, and often read back by a second
 * state, which shows that the file agrees with memory. Local time matters throughout, so the time
 * zone has to be set before the first date is parsed. The clock is created before the states that
 * depend on it, and the failure tests undo their obstacles before later writes are expected to
 * succeed.
 */
#include "log_capture.h"
#include "manual_scheduler.h"
#include "platform/atomic_file.h"
#include "platform/json.h"
#include "platform/platform_dirs.h"
#include "state/play_history_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/resource.h>

namespace {

// Title and URL are derived from the id, so the id alone is enough to recognise a track in the
// checks.
Track track(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Song %1").arg(id);
    t.audioUrl = QStringLiteral("/media/%1.mp3").arg(id);
    return t;
}

// Local time in the test's zone, from "yyyy-MM-ddTHH:mm[:ss]".
QDateTime local(const QString &text)
{
    // ISO text without a zone is read as local time, so the same words give another instant under
    // another TZ.
    const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    Q_ASSERT(at.isValid());
    return at;
}

qint64 ms(const QString &text)
{
    return local(text).toMSecsSinceEpoch();
}

// Put together here rather than taken from historyFile(), so that fileFormatAndReading can compare
// the two. The folder is asked for on each call.
QString historyPath()
{
    return QDir(PlatformDirs::documents()).filePath(PlayHistoryState::fileName());
}

// A file that cannot be opened and an empty file both give an empty array. Tests that need a file
// to be there check its content or its existence as well.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for the coroutine to end and fails the test on a timeout or an error. A failed QVERIFY
// returns from this helper only, so the calling test still goes on to its next line, including any
// line that undoes a limit or a rename.
void run(QCoro::Task<> task)
{
    TaskRunner<void> runner(std::move(task));
    QVERIFY(runner.wait());
    QVERIFY(!runner.outcome().error);
}

// Joining the ids in list order lets one string comparison check membership, order and duplicates
// together.
QString ids(const QList<PlayHistoryEntry> &entries)
{
    QStringList out;
    for (const PlayHistoryEntry &e : entries)
        out << QString::number(e.track.id);
    return out.join(QLatin1Char(' '));
}

QString ids(const QList<Track> &tracks)
{
    QStringList out;
    for (const Track &t : tracks)
        out << QString::number(t.id);
    return out.join(QLatin1Char(' '));
}

// "3-5" -> "3 4 5", "5-3" -> "5 4 3"; other words unchanged.
QString expandRanges(const QString &text)
{
    QStringList out;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = word.split(QLatin1Char('-'));
        if (ends.size() == 2) {
            const int from = ends[0].toInt(), to = ends[1].toInt(), step = from <= to ? 1 : -1;
            // The loop ends one step past the last id, so both ends are included: "5-3" has step
            // -1, gives 5, 4, 3 and stops at 2. "4-4" gives a single 4.
            for (int id = from; id != to + step; id += step)
                out << QString::number(id);
        } else
            out << word;
    }
    return out.join(QLatin1Char(' '));
}

// Writes a history file from "id@HH:mm" words, newest first, all on `day`;
// "id*n@HH:mm" repeats a play, "a-b@HH:mm" plays a to b in turn.
void seedFile(const QString &plays, const QString &day)
{
    // Entries are stored in the order of the words, whatever their times, because position in the
    // file stands for recency. Each word needs its "@HH:mm" part. "1*40@06:00 2@06:00" writes 41
    // entries, the last being the oldest.
    JsonList list;
    for (const QString &word : plays.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char('@'));
        const QDateTime at = local(day + QLatin1Char('T') + parts[1]);
        QString what = parts[0];
        int times = 1;
        if (what.contains(QLatin1Char('*'))) {
            // The count is taken before `what` is cut down to the part in front of the asterisk;
            // the other way round it would be lost.
            times = what.section(QLatin1Char('*'), 1).toInt();
            what = what.section(QLatin1Char('*'), 0, 0);
        }
        for (const QString &id : expandRanges(what).split(QLatin1Char(' ')))
            for (int i = 0; i < times; ++i)
                list.append(PlayHistoryEntry(track(id.toLongLong()), at, 0).toJson());
    }
    AtomicFile::write(historyPath(), Json::write(list));
}

} // namespace

// QtTest runs each private slot as a test, and a slot with a matching _data slot once for each of
// its rows, with QFETCH reading the row's columns by name.
class PlayHistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;

private Q_SLOTS:
    void initTestCase()
    {
        // Before anything reads local time: the plays of these tests happen in Berlin.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // Proves that the zone has taken effect, at UTC+2 in summer and UTC+1 in winter. Without
        // it the rows around the clock changes would test nothing.
        QCOMPARE(local("2026-07-01T12:00").offsetFromUtc(), 7200);
        QCOMPARE(local("2026-01-01T12:00").offsetFromUtc(), 3600);
    }

    // Runs before each data row too, not just before each test. Tests such as the "empty history"
    // row count on starting without a history file.
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    // Steps of "wait ms:record id"; the entries newest first.
    void repeatsWithin20sAreIgnored_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        // This row and the next fix the boundary: 19999 ms after the recorded play is still a
        // repeat, 20000 ms is a new play.
        QTest::newRow("same track within 20 s") << "0:1 19999:1" << "1";
        QTest::newRow("same track after 20 s") << "0:1 20000:1" << "1 1";
        // A play is compared with the last recorded track alone, so track 1 counts again after 2 s
        // because track 2 came between.
        QTest::newRow("A B A within 20 s") << "0:1 1000:2 1000:1" << "1 2 1";
        // The third play comes 25 s after the recorded one but 10 s after the ignored one. It
        // counts, so the ignored play must not have moved the reference time.
        QTest::newRow("an ignored repeat does not restart the 20 s") << "0:1 15000:1 10000:1" << "1 1";
        QTest::newRow("other tracks in a row") << "0:1 0:2 0:3" << "3 2 1";
    }
    void repeatsWithin20sAreIgnored()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        // Time stands still until advance() is called, which makes the millisecond boundaries
        // exact.
        ManualScheduler clock(ms("2026-03-10T12:00"));
        PlayHistoryState history;
        run(history.bootstrap());
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            clock.advance(step.section(QLatin1Char(':'), 0, 0).toLongLong());
            run(history.record(track(step.section(QLatin1Char(':'), 1).toLongLong())));
        }
        QCOMPARE(ids(history.entries()), expected);
        // The file follows: a restart reads the same history.
        PlayHistoryState reread;
        run(reread.bootstrap());
        QCOMPARE(ids(reread.entries()), expected);
    }

    void keepsThe500Newest_data()
    {
        QTest::addColumn<int>("seeded");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("oldestId");
        // Seeded ids run down to 1, so the oldest id tells how many were dropped: 500 seeded plus
        // 3 recorded is 503, ids 1 to 3 go and 4 is the oldest left.
        QTest::newRow("499 and one more") << 499 << 1 << 500 << qint64(1);
        QTest::newRow("the 501st drops the oldest") << 500 << 1 << 500 << qint64(2);
        QTest::newRow("three more drop three") << 500 << 3 << 500 << qint64(4);
    }
    void keepsThe500Newest()
    {
        QFETCH(int, seeded);
        QFETCH(int, recorded);
        QFETCH(int, size);
        QFETCH(qint64, oldestId);
        ManualScheduler clock(ms("2026-03-10T12:00"));
        seedFile(QStringLiteral("%1-1@06:00").arg(seeded), QStringLiteral("2026-03-10"));
        PlayHistoryState history;
        run(history.bootstrap());
        QCOMPARE(history.entries().size(), seeded);
        // Ids from 1001 up cannot be confused with the seeded ones, and as they all differ the 20
        // s repeat rule does not swallow any, though the clock never moves.
        for (int i = 1; i <= recorded; ++i)
            run(history.record(track(1000 + i)));
        QCOMPARE(history.entries().size(), size);
        QCOMPARE(history.entries().first().track.id, 1000 + recorded);
        QCOMPARE(history.entries().last().track.id, oldestId);
        // The limit has to hold in the file as well, not just in memory.
        PlayHistoryState reread;
        run(reread.bootstrap());
        QCOMPARE(reread.entries().size(), size);
        QCOMPARE(reread.entries().last().track.id, oldestId);
    }

    void groupsByCalendarDay_data()
    {
        QTest::addColumn<QString>("played");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("group");
        QTest::newRow("just after midnight, same day") << "2026-03-10T00:00:01" << "2026-03-10T23:59:59" << "today";
        QTest::newRow("just before midnight") << "2026-03-09T23:59:59" << "2026-03-10T00:00:01" << "yesterday";
        QTest::newRow("two days ago") << "2026-03-08T23:59:59" << "2026-03-10T00:00:01" << "week";
        // Almost eight full days have passed here, yet the dates are seven apart, so it is still
        // "week". The next row has only 7 days and 31 minutes between its times but eight dates,
        // so it is "older". Elapsed time divided by 24 hours would get both wrong or tie them
        // together.
        QTest::newRow("seven days ago") << "2026-03-03T00:00" << "2026-03-10T23:00" << "week";
        QTest::newRow("eight days ago") << "2026-03-02T23:59" << "2026-03-10T00:30" << "older";
        // 29 March 2026 has 23 hours in Berlin, 25 October 2026 has 25.
        QTest::newRow("spring change day, its eve") << "2026-03-28T23:30" << "2026-03-29T10:00" << "yesterday";
        QTest::newRow("spring change day, before the change") << "2026-03-29T01:30" << "2026-03-29T10:00" << "today";
        QTest::newRow("the day after spring change") << "2026-03-29T12:00" << "2026-03-30T10:00" << "yesterday";
        // Midnight to midnight is 23 hours here, so counting whole 24-hour spans would give zero
        // days and wrongly say "today".
        QTest::newRow("early on spring change day, seen next day") << "2026-03-29T00:10" << "2026-03-30T00:10" << "yesterday";
        QTest::newRow("week across spring change") << "2026-03-25T00:30" << "2026-04-01T12:00" << "week";
        QTest::newRow("older across spring change") << "2026-03-24T23:30" << "2026-04-01T12:00" << "older";
        QTest::newRow("autumn change day, its eve") << "2026-10-24T23:00" << "2026-10-25T12:00" << "yesterday";
        QTest::newRow("the day after autumn change") << "2026-10-25T12:00" << "2026-10-26T09:00" << "yesterday";
        // Twenty minutes apart, but on two dates.
        QTest::newRow("late on autumn change day, seen next day") << "2026-10-25T23:50" << "2026-10-26T00:10" << "yesterday";
        QTest::newRow("autumn change day, after the change") << "2026-10-25T03:30" << "2026-10-25T23:00" << "today";
    }
    void groupsByCalendarDay()
    {
        QFETCH(QString, played);
        QFETCH(QString, now);
        QFETCH(QString, group);
        const qint64 playedMs = ms(played);
        // The clock starts at the moment of the play so that record() stamps it, and is then moved
        // on to `now`. The step is in real milliseconds: the row from 00:10 to 00:10 over the
        // spring change advances 23 hours, not 24.
        ManualScheduler clock(playedMs);
        PlayHistoryState history;
        run(history.bootstrap());
        run(history.record(track(7)));
        clock.advance(ms(now) - playedMs);
        const PlayHistoryState::Groups groups = history.grouped();
        // All four groups are checked, so an entry that landed in a second group as well would
        // fail.
        for (const QString &key : PlayHistoryState::Groups::keys())
            QCOMPARE(ids(groups.value(key)), key == group ? QStringLiteral("7") : QString());
    }

    void groupsKeepHistoryOrder()
    {
        ManualScheduler clock(ms("2026-03-10T12:00"));
        seedFile("1@11:00 2@10:00 3@23:00 4@22:00", "2026-03-10");
        // Move two of them to yesterday by rewriting the file by hand.
        QByteArray text = readAll(historyPath());
        // Plain text replacement works because played_at is written as local time. Entries 3 and 4
        // move to 9 March while their places in the file stay the same.
        text.replace("2026-03-10T23", "2026-03-09T23").replace("2026-03-10T22", "2026-03-09T22");
        AtomicFile::write(historyPath(), text);
        PlayHistoryState history;
        run(history.bootstrap());
        const auto groups = history.grouped();
        QCOMPARE(PlayHistoryState::Groups::keys(), QStringList({"today", "yesterday", "week", "older"}));
        QCOMPARE(ids(groups.today), "1 2");
        QCOMPARE(ids(groups.yesterday), "3 4");
        // Never bootstrapped, though a history file exists: grouping must work on a state that has
        // loaded nothing.
        PlayHistoryState empty;
        for (const QString &key : PlayHistoryState::Groups::keys())
            QVERIFY(empty.grouped().value(key).isEmpty());
    }

    // Plays newest first, all on 10 March; see seedFile for the words.
    void predictsTheNextTracks_data()
    {
        QTest::addColumn<QString>("plays");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty history") << "" << 1 << "12:00" << "";
        // In order of time the plays are 3, 1, 4, 4, 4. Track 1 once came right after the current
        // 3, and that outweighs the three plays of 4. 06:00 is too far from 12:00 for the hour to
        // add anything.
        QTest::newRow("the follower beats three recent plays") << "4*3@06:00 1@06:00 3@06:00" << 3 << "12:00" << "1 4";
        // In order of time: 2, 3, 1, 3, 2. Track 3 is followed once by 1 and once by 2, and 2
        // leads because it was played twice.
        QTest::newRow("each follow counts") << "2@06:00 3@06:00 1@06:00 3@06:00 2@06:00" << 3 << "12:00" << "2 1";
        // The distance between hours wraps at midnight, so 23 and 1 are two apart. Track 2
        // therefore passes track 1, which is newer.
        QTest::newRow("23:30 is near 01:15") << "1@12:00 2@23:30" << 0 << "01:15" << "2 1";
        // Hour numbers are compared, not minutes: 10:00 and 14:59 are both two hours from 12 and
        // count as near, while 09:59 and 15:00 are three away. 14:59 is thus near although almost
        // three hours off. Within each pair the newer play comes first.
        QTest::newRow("within two hours, not three") << "1@09:59 2@10:00 3@14:59 4@15:00" << 0 << "12:00" << "2 3 1 4";
        QTest::newRow("never the current track nor id 0") << "0@12:00 5@12:00 7@12:00 5@12:00" << 5 << "12:00" << "7";
        // Track 2 is the 41st play. With no recent play, no follow and no near hour it scores
        // nothing, and such a track is left out rather than put last.
        QTest::newRow("only the 40 newest are recent") << "1*40@06:00 2@06:00" << 9 << "12:00" << "1";
        QTest::newRow("at most 20, the newest on equal scores") << "1-25@06:00" << 99 << "12:00" << "1-20";
    }
    void predictsTheNextTracks()
    {
        QFETCH(QString, plays);
        QFETCH(int, current);
        QFETCH(QString, now);
        QFETCH(QString, expected);
        ManualScheduler clock(ms("2026-03-10T" + now));
        // Without plays no file is written, so the empty row covers a missing file.
        if (!plays.isEmpty())
            seedFile(plays, "2026-03-10");
        PlayHistoryState history;
        run(history.bootstrap());
        QCOMPARE(ids(history.predictUpcoming(current)), expandRanges(expected));
    }

    void fileFormatAndReading()
    {
        // The extra 250 ms show that fractions of a second reach the file.
        ManualScheduler clock(ms("2026-03-29T01:30:00") + 250);
        PlayHistoryState history;
        run(history.bootstrap());
        QCOMPARE(history.historyFile(), historyPath());
        QSignalSpy changed(&history, &Observable::changed);
        run(history.record(track(3), 1234));
        QCOMPARE(changed.count(), 1);
        const QByteArray text = readAll(historyPath());
        // Start and end are compared as exact text, which pins compact output, key order, three
        // fraction digits and a local time without a zone. Changing any of these changes the
        // format on disk.
        QVERIFY2(text.startsWith("[{\"track\":{\"id\":3,"), text.constData());
        QVERIFY2(text.endsWith("},\"played_at\":\"2026-03-29T01:30:00.250\",\"position_ms\":1234}]"), text.constData());

        // Reading: other fractions and zones, a missing time, a real position,
        // elements that are not objects.
        AtomicFile::write(historyPath(),
                          "[{\"track\":{\"id\":1},\"played_at\":\"2026-03-29T01:30:00.123456\",\"position_ms\":12.9},"
                          " 5, \"x\", {\"track\":{\"id\":2},\"played_at\":\"2026-03-29T00:00:00Z\"},"
                          " {\"track\":{\"id\":3},\"played_at\":\"soon\"}, {\"track\":{\"id\":4}}]");
        PlayHistoryState reread;
        run(reread.bootstrap());
        // The elements 5 and "x" are skipped and their neighbours kept. This differs from an
        // object whose track is malformed, which condemns the whole file in
        // unreadableFilesAreKeptAside.
        QCOMPARE(ids(reread.entries()), "1 2 3 4");
        // A fractional position is cut, not rounded: 12.9 becomes 12. Digits beyond milliseconds
        // are dropped in the same way below.
        QCOMPARE(reread.entries()[0].positionMs, 12);
        QCOMPARE(reread.entries()[0].playedAt.time(), QTime(1, 30, 0, 123));
        QCOMPARE(reread.entries()[1].playedAt.time(), QTime(1, 0)); // midnight UTC is 01:00 in Berlin
        // A time that cannot be parsed and one that is missing both become the current time, so
        // the entry is not lost.
        QCOMPARE(reread.entries()[2].playedAt.toMSecsSinceEpoch(), clock.nowMs());
        QCOMPARE(reread.entries()[3].playedAt.toMSecsSinceEpoch(), clock.nowMs());
        QCOMPARE(reread.entries()[3].positionMs, 0);
        QVERIFY(!QFile::exists(historyPath() + ".damaged"));
    }

    void clearEmptiesButRemembersTheLastRecord()
    {
        ManualScheduler clock(ms("2026-03-10T12:00"));
        PlayHistoryState history;
        run(history.bootstrap());
        run(history.record(track(1)));
        QSignalSpy changed(&history, &Observable::changed);
        run(history.clear());
        QCOMPARE(changed.count(), 1);
        QVERIFY(history.entries().isEmpty());
        QCOMPARE(readAll(historyPath()), "[]");
        // 5000 and then 15000 ms add up to exactly 20 s after the first record. The repeat rule
        // keeps its own memory of the last play, so emptying the entries does not let the same
        // track back in early.
        clock.advance(5000);
        run(history.record(track(1))); // still a repeat
        QVERIFY(history.entries().isEmpty());
        clock.advance(15000);
        run(history.record(track(1)));
        QCOMPARE(ids(history.entries()), "1");
    }

    void unreadableFilesAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("[{\"track\":");
        // An empty file counts as damaged, unlike a missing file or one holding null, which
        // emptyFilesAreNotDamaged covers.
        QTest::newRow("empty file") << QByteArray("");
        QTest::newRow("an object") << QByteArray("{\"track\":{\"id\":1}}");
        // One malformed track is enough: the valid first entry is not loaded either, and the whole
        // file is set aside.
        QTest::newRow("track not an object") << QByteArray("[{\"track\":{\"id\":1}},{\"track\":5}]");
        QTest::newRow("track of wrong types") << QByteArray("[{\"track\":{\"id\":\"one\"}}]");
    }
    void unreadableFilesAreKeptAside()
    {
        QFETCH(QByteArray, content);
        ManualScheduler clock(ms("2026-03-10T12:00"));
        AtomicFile::write(historyPath(), content);
        PlayHistoryState history;
        // Capturing has to begin before bootstrap, where the warning is given.
        LogCapture log("calimora.state");
        run(history.bootstrap());
        QVERIFY(history.entries().isEmpty());
        // The copy must match byte for byte, so that nothing of the user's data is changed on the
        // way.
        QCOMPARE(readAll(historyPath() + ".damaged"), content);
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY2(log.warnings().first().contains(PlayHistoryState::fileName() + ".damaged"), qPrintable(log.warnings().first()));
        QVERIFY(!history.savingFailed()); // kept aside: the file is written anew
        // The next play starts a new file; the kept copy stays as it was.
        run(history.record(track(8)));
        PlayHistoryState reread;
        run(reread.bootstrap());
        QCOMPARE(ids(reread.entries()), "8");
        QCOMPARE(readAll(historyPath() + ".damaged"), content);
    }

    void emptyFilesAreNotDamaged()
    {
        ManualScheduler clock(ms("2026-03-10T12:00"));
        PlayHistoryState none;
        run(none.bootstrap()); // no file at all
        QVERIFY(none.entries().isEmpty());
        // JSON null is read as an empty history, with no copy set aside.
        AtomicFile::write(historyPath(), "null");
        PlayHistoryState null;
        run(null.bootstrap());
        QVERIFY(null.entries().isEmpty());
        QVERIFY(!QFile::exists(historyPath() + ".damaged"));
    }

    // A write that fails leaves the previous file whole; the history stays in
    // memory and the next write that succeeds stores all of it.
    void aFailedWriteKeepsThePreviousFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a file took the folder's place") << "folder replaced";
        QTest::newRow("file size limit") << "size limit";
    }
    void aFailedWriteKeepsThePreviousFile()
    {
        QFETCH(QString, how);
        ManualScheduler clock(ms("2026-03-10T12:00"));
        PlayHistoryState history;
        run(history.bootstrap());
        run(history.record(track(1)));
        // Kept as the reference for the file after the failure. Checking that it is not empty
        // matters, as readAll also returns nothing for a missing file.
        const QByteArray before = readAll(historyPath());
        QVERIFY(!before.isEmpty());
        QSignalSpy failed(&history, &PlayHistoryState::saveFailed);
        LogCapture log("calimora.state");

        // The folder goes (a drive taken away, a folder moved) and a file is
        // put where it was; or the file may not grow, as on a full disk.
        const QString dir = PlatformDirs::documents();
        const QString moved = dir + ".moved";
        rlimit saved{};
        if (how == "folder replaced") {
            // With a plain file in the folder's place, no path below it can be opened or created.
            // The blocker closes at the end of this block, before the next record.
            QVERIFY(QDir().rename(dir, moved));
            QFile blocker(dir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // By default this signal ends the process when a file outgrows the limit. Once it is
            // ignored, the write returns an error that the code can handle.
            std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            // The old content would fit but a second entry needs more than 16 further bytes, so
            // the write can begin and then fail partway. Only the soft limit is lowered, which
            // lets the process raise it again afterwards.
            small.rlim_cur = rlim_t(before.size() + 16);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        run(history.record(track(2)));
        // The folder or limit is restored before any check, because a failed check leaves the test
        // at once and would leave the limit in force for the tests that follow.
        if (how == "folder replaced") {
            QVERIFY(QFile::remove(dir));
            QVERIFY(QDir().rename(moved, dir));
        } else {
            ::setrlimit(RLIMIT_FSIZE, &saved);
        }
        const QByteArray during = readAll(historyPath());

        QCOMPARE(during, before);
        QCOMPARE(ids(history.entries()), "2 1");
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{PlayHistoryState::fileName()}); // no temporary left
        // Said as a warning, and announced once.
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY2(log.warnings().first().contains("could not be saved"), qPrintable(log.warnings().first()));
        QCOMPARE(failed.count(), 1);
        QVERIFY(history.savingFailed());
        QCOMPARE(history.saveFailureReason(), failed.at(0).at(0).toString());
        QVERIFY(!history.saveFailureReason().isEmpty());

        // Track 2 never reached the file on its own. Finding it after this write shows that the
        // whole list is stored each time, not just the new play.
        run(history.record(track(3)));
        PlayHistoryState reread;
        run(reread.bootstrap());
        QCOMPARE(ids(reread.entries()), "3 2 1");
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY(!reread.savingFailed());
    }

    // Writes that keep failing are one warning and one announcement in a
    // run, however many plays there are; a write that works again needs
    // nothing from the user, so it is an information line only.
    void failingWritesAreSaidOnce()
    {
        ManualScheduler clock(ms("2026-03-10T12:00"));
        PlayHistoryState history;
        run(history.bootstrap());
        const QString dir = PlatformDirs::documents();
        // The folder itself stays writable, but a file cannot replace a directory of the same
        // name, so each save fails at its target.
        QVERIFY(QDir().mkpath(dir + "/" + PlayHistoryState::fileName())); // a folder where the file goes
        QVERIFY(!history.savingFailed());
        QSignalSpy failed(&history, &PlayHistoryState::saveFailed);
        LogCapture log("calimora.state");
        for (int id = 1; id <= 3; ++id)
            run(history.record(track(id)));
        QCOMPARE(ids(history.entries()), "3 2 1");
        QCOMPARE(log.warnings().size(), 1);
        QCOMPARE(failed.count(), 1);
        // Taking the notice uses it up: the first call returns true, later ones false.
        QVERIFY(history.takeSaveFailureNotice());
        QVERIFY(!history.takeSaveFailureNotice());

        QVERIFY(QDir(dir + "/" + PlayHistoryState::fileName()).removeRecursively());
        run(history.record(track(4)));
        // The first successful save after the failures is logged as information.
        QCOMPARE(log.texts(QtInfoMsg).size(), 1);
        QVERIFY(QFile::remove(dir + "/" + PlayHistoryState::fileName()));
        // Blocks the file a second time. The success in between does not bring back the warning,
        // the signal or the notice, so all the counts below stay where they were.
        QVERIFY(QDir().mkpath(dir + "/" + PlayHistoryState::fileName()));
        run(history.record(track(5)));
        QCOMPARE(log.warnings().size(), 1);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!history.takeSaveFailureNotice());
        QCOMPARE(ids(history.entries()), "5 4 3 2 1");
    }
};

// Runs the tests on a QCoreApplication, which provides an event loop without needing a display.
QTEST_GUILESS_MAIN(PlayHistoryTest)
#include "test_play_history.moc"
