/*
 * Runs a local media library against real files in a throwaway environment and compares what it
 * shows, what it stores in the preferences and what lands in its cache file. A typical test makes
 * a small tree under the media folder, starts a library task, turns the event loop until the task
 * ends, then reads the items back by title or file name. Tests about overlapping work hold a walk
 * that has ended and change or destroy the library before releasing it. The environment must exist
 * before a library is made, and the shared scan pool must be idle before the environment goes.
 */
#include "domain/local/local_library_cache.h"
#include "domain/local/local_library_scan.h"
#include "held_scan.h"
#include "manual_scheduler.h"
#include "platform/fire_and_forget.h"
#include "state/local_library_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Scans run on a worker; under the sanitizers on a loaded machine a small
// tree still takes far longer than a frame.
constexpr int kSlowMs = 30000;

// A failed check in here returns from this helper alone: the test is marked as failed, but its
// remaining lines still run.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Turns the event loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()> &done, int realMs = kSlowMs)
{
    // The condition is tested before the first turn, so one that already holds returns without any
    // event being processed.
    QDeadlineTimer deadline(realMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Asked once more, so a condition met during the last turn counts even when the deadline has
    // passed by then.
    return done();
}

// Takes over the coroutine and turns the loop for at most kSlowMs. A false result means the task
// did not end in time, which is why callers wrap it in QVERIFY.
bool finish(QCoro::Task<> task) { return TaskRunner<void>(std::move(task)).wait(kSlowMs); }

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList titles(const QList<LocalMediaItem> &items)
{
    QStringList out;
    for (const LocalMediaItem &item : items)
        out.append(item.title);
    return out;
}

// Built from the path, not the title: "Ada - One.flac" stays whole here, while its title is just
// "One".
QStringList names(const QList<LocalMediaItem> &items)
{
    QStringList out;
    for (const LocalMediaItem &item : items)
        out.append(QFileInfo(item.path).fileName());
    return out;
}

// A chain of folders under `base` whose full path is longer than any path
// the system opens, with a media file at its end. Removed when it goes.
class TooDeepChain {
public:
    // Works from one folder descriptor to the next, because a single call with the full path would
    // be refused. Each name has 200 characters, short enough for one component, and 25 levels add
    // 25 * 201 = 5025 characters to the base, above the 4096 that Linux accepts for a path.
    explicit TooDeepChain(const QString &base)
    {
        const QByteArray name(200, 'd');
        m_fds.push_back(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY));
        // A folder that cannot be opened leaves a negative descriptor at the back, which ends the
        // loop and is what made() looks at.
        for (int i = 0; i < 25 && m_fds.back() >= 0; ++i) {
            ::mkdirat(m_fds.back(), name.constData(), 0755);
            m_fds.push_back(::openat(m_fds.back(), name.constData(), O_RDONLY | O_DIRECTORY));
        }
        if (m_fds.back() >= 0)
            ::close(::openat(m_fds.back(), "deep.mp3", O_WRONLY | O_CREAT, 0644));
    }
    // Must run from the bottom up: a folder can be removed only when empty, so the file goes first
    // and then each folder through the descriptor of its parent.
    ~TooDeepChain()
    {
        const QByteArray name(200, 'd');
        if (m_fds.back() >= 0)
            ::unlinkat(m_fds.back(), "deep.mp3", 0);
        // Stops at index 1, since index 0 is the base folder, which was not made here: it is
        // closed below but not removed.
        for (size_t i = m_fds.size() - 1; i > 0; --i) {
            if (m_fds[i] >= 0)
                ::close(m_fds[i]);
            if (m_fds[i - 1] >= 0)
                ::unlinkat(m_fds[i - 1], name.constData(), AT_REMOVEDIR);
        }
        if (m_fds.front() >= 0)
            ::close(m_fds.front());
    }
    bool made() const { return m_fds.back() >= 0; }

private:
    std::vector<int> m_fds;
};

// Reads the file from disk rather than asking a library, so it shows what was really written. A
// missing file and an empty list look the same here; a test that must tell them apart calls load
// itself.
QList<LocalMediaItem> cachedItems() { return LocalLibraryCache::load(LocalLibraryCache::path()).value_or(QList<LocalMediaItem>()); }
} // namespace

class LocalLibraryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Created after the environment and destroyed before it; no test advances it.
    std::unique_ptr<ManualScheduler> clock;

    // Without an argument this is the folder itself with no trailing slash, the form in which
    // roots() reports it. Nothing is created on disk.
    QString media(const QString &relative = QString()) const
    {
        return env->path(QStringLiteral("media")) + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }

    // Writes the preference directly, past any library, so that a library made afterwards finds
    // its roots without addRoot and the scan that would start.
    void setRoots(const QStringList &roots) { env->preferences().setStringList(QStringLiteral("clm_local_roots"), roots); }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for every data row, so rows share
    // neither files nor preferences.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
    }

    void cleanup()
    {
        // The hook and the pool belong to LocalLibraryScan and not to a library, so they outlive
        // the test. The hook is cleared even when a check ended the test early.
        LocalLibraryScan::setFinishHook({});
        LocalLibraryScan::pool().waitForDone();
        // Workers may have posted outcomes while the pool drained; they are delivered now, while
        // the environment they might use still exists.
        QCoreApplication::sendPostedEvents();
        clock.reset();
        env.reset();
    }

    void missingFirstRootGivesProgressZeroThenOne()
    {
        touch(media("two/Ada - One.flac"));
        touch(media("two/b.mp3"));
        setRoots({media("gone"), media("two")});
        LocalLibraryState library;
        QList<double> progress;
        QList<bool> scanning;
        connect(&library, &Observable::changed, this, [&]() {
            progress.append(library.scanProgress());
            scanning.append(library.scanning());
        });
        QVERIFY(finish(library.rescan()));
        // Three signals are expected: the start, the full progress while still scanning, and the
        // end with scanning off. With two roots, one of them missing, no halfway value of 0.5 is
        // reported.
        QCOMPARE(progress, (QList<double>{0.0, 1.0, 1.0}));
        QCOMPARE(scanning, (QList<bool>{true, true, false}));
        // "b" comes before "One" only because case is ignored; by character code the capital O
        // would be first.
        QCOMPARE(titles(library.items()), (QStringList{"b", "One"}));
        QCOMPARE(library.items().first().rootFolder, media("two"));
        QCOMPARE(library.items().last().artist, QStringLiteral("Ada"));
        // A root that does not exist is skipped and does not count as a scan error.
        QVERIFY(!library.scanError());
        QCOMPARE(names(cachedItems()), (QStringList{"b.mp3", "Ada - One.flac"}));
    }

    // The expected lists are in the order of a case-sensitive sort, since the test sorts its
    // result that way: "LOUD.MP3" stands before "clip.MkV".
    void takesVisibleMediaFilesOnly_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("hidden and unsupported")
            << QStringList{"._song.mp3", "song.mp3", "cover.jpg", "song.lrc", "list.m3u"}
            << QStringList{"list.m3u", "song.lrc", "song.mp3"};
        // "README" has no extension, "tail." has an empty one, and ".flac" is a hidden file with
        // no name before the dot, so three of the five are left out.
        QTest::newRow("extension case, none, trailing dot")
            << QStringList{"LOUD.MP3", "README", "tail.", ".flac", "clip.MkV"}
            << QStringList{"LOUD.MP3", "clip.MkV"};
        // The dot rule applies to files only: the walk enters ".config". A folder called
        // "disc.mp3" is walked and is not taken as an item itself.
        QTest::newRow("nested folders, a folder named like media")
            << QStringList{"a/b/c/deep.ogg", "disc.mp3/inner.wav", ".config/kept.opus"}
            << QStringList{"deep.ogg", "inner.wav", "kept.opus"};
    }

    void takesVisibleMediaFilesOnly()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, taken);
        for (const QString &file : files)
            touch(media(file));
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media())));
        // Sorted here because this test is about which files are taken, not about their order in
        // the library.
        QStringList got = names(library.items());
        got.sort();
        QCOMPARE(got, taken);
    }

    void ordersByTitleIgnoringCase()
    {
        for (const char *name : {"B.mp3", "a.mp3", "C.mp3", "b2.mp3"})
            touch(media(QString::fromUtf8(name)));
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media())));
        // A comparison by character code would give B, C, a, b2 instead.
        QCOMPARE(titles(library.items()), (QStringList{"a", "B", "b2", "C"}));
    }

    void symlinksAreNeitherFollowedNorTaken()
    {
        touch(media("song.mp3"));
        touch(media("sub/real.flac"));
        // The folder has to exist before a link can be placed in it.
        QVERIFY(QDir().mkpath(media("sub/deeper")));
        QVERIFY(QFile::link(media(), media("sub/loop")));          // a loop back to the root
        QVERIFY(QFile::link(media("sub"), media("sub/deeper/up"))); // and one further down
        // A link to a file is left out too, even though its target is media, so the song appears
        // once.
        QVERIFY(QFile::link(media("song.mp3"), media("link.mp3")));
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media())));
        QStringList got = names(library.items());
        got.sort();
        QCOMPARE(got, (QStringList{"real.flac", "song.mp3"}));
        QVERIFY(!library.scanError());
    }

    void unreadableFolderIsPassedOver()
    {
        touch(media("open/a.mp3"));
        touch(media("locked/hidden.mp3"));
        // Opening the folder is refused as it would be for another user's
        // folder (permissions do not bind root, so the walk is told instead).
        LocalLibraryScan::setOpenFolderHook([](const QString &folder) { return folder.endsWith("/locked") ? EACCES : 0; });
        LocalLibraryState library;
        // The result is kept and checked only after the hook is cleared. A failing QVERIFY returns
        // at once and would leave the hook set, and cleanup() clears only the finish hook.
        const bool done = finish(library.addRoot(media()));
        LocalLibraryScan::setOpenFolderHook({});
        QVERIFY(done);
        QCOMPARE(names(library.items()), QStringList{"a.mp3"});
        QVERIFY(!library.scanError());
    }

    void folderBeyondThePathLimitIsPassedOver()
    {
        touch(media("near.mp3"));
        TooDeepChain chain(media());
        // Without this check the test could pass on a tree that never got deep enough.
        QVERIFY(chain.made());
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media())));
        QCOMPARE(names(library.items()), QStringList{"near.mp3"});
        QVERIFY(!library.scanError());
        // The part that could not be entered does not hold back the progress.
        QCOMPARE(library.scanProgress(), 1.0);
    }

    void cachedLibraryShownAtStartWithoutDeletedFiles()
    {
        touch(media("x.mp3"));
        touch(media("y.mp3"));
        {
            // The scope ends the first library before the second is made, so the second can know
            // the items only from the cache file and the roots only from the preferences.
            LocalLibraryState first;
            QVERIFY(finish(first.addRoot(media())));
            QCOMPARE(first.items().size(), 2);
        }
        QVERIFY(QFile::remove(media("y.mp3")));
        touch(media("z.mp3")); // found only by the next scan
        LocalLibraryState library;
        QVERIFY(finish(library.bootstrap()));
        QCOMPARE(library.roots(), QStringList{media()});
        // The cache still lists y.mp3, but an entry whose file is gone is not shown.
        QCOMPARE(names(library.items()), QStringList{"x.mp3"});
        QVERIFY(!library.scanning()); // something was cached: no scan
    }

    void damagedCacheReadsAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One bad element discards the whole list, including the good entry before it.
        QTest::newRow("one malformed element") << QByteArray("{\"items\":[{\"path\":\"/m/a.mp3\"},{\"path\":3}]}");
        QTest::newRow("element not an object") << QByteArray("{\"items\":[\"/m/a.mp3\"]}");
        QTest::newRow("items not a list") << QByteArray("{\"items\":{}}");
        QTest::newRow("not an object") << QByteArray("[{\"path\":\"/m/a.mp3\"}]");
        QTest::newRow("cut short") << QByteArray("{\"items\":[{\"path\":\"/m/a.mp3\",\"title\":\"a");
        // The length is given because the bytes contain a zero: without it the array would end
        // there, after two bytes instead of four.
        QTest::newRow("not text") << QByteArray("\xff\xfe\x00{", 4);
        QTest::newRow("empty") << QByteArray();
    }

    void damagedCacheReadsAsEmpty()
    {
        QFETCH(QByteArray, bytes);
        const QString path = LocalLibraryCache::path();
        // No value means there is no file; a damaged file gives a value that holds an empty list.
        // The checks below depend on that difference.
        QVERIFY(!LocalLibraryCache::load(path)); // no file: nothing to say
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes, so load sees the whole content.
        file.close();
        const auto loaded = LocalLibraryCache::load(path);
        QVERIFY(loaded);
        QVERIFY(loaded->isEmpty());
    }

    void damagedCacheKeepsRootsAndIsRebuilt()
    {
        touch(media("a.mp3"));
        setRoots({media()});
        QVERIFY(QDir().mkpath(QFileInfo(LocalLibraryCache::path()).path()));
        QFile file(LocalLibraryCache::path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"items\":[{\"path\":\"");
        file.close();
        LocalLibraryState library;
        QVERIFY(finish(library.bootstrap()));
        QCOMPARE(library.roots(), QStringList{media()});
        // With nothing usable in the cache, bootstrap leads to a scan. Its end is awaited
        // separately, so the test does not rely on the bootstrap task covering it.
        QVERIFY(waitFor([&]() { return !library.scanning(); }));
        QCOMPARE(names(library.items()), QStringList{"a.mp3"});
        QCOMPARE(names(cachedItems()), QStringList{"a.mp3"});
        QCOMPARE(env->preferences().getStringList("clm_local_roots").value_or(QStringList()), QStringList{media()});
    }

    void cacheSurvivesCrashBetweenWriteAndRename()
    {
        touch(media("kept.mp3"));
        {
            LocalLibraryState first;
            QVERIFY(finish(first.addRoot(media())));
        }
        // A writer that died after writing its temporary file and before the
        // rename leaves that file beside the cache, half written.
        const QString path = LocalLibraryCache::path();
        // Encodes a different file, new.mp3, so that reading the torn file by mistake could not
        // pass for the real cache.
        const QByteArray whole = LocalLibraryCache::encode({LocalMediaItem::fromPath(media("new.mp3"))});
        QFile torn(path + QStringLiteral(".Xa81Qz"));
        QVERIFY(torn.open(QIODevice::WriteOnly));
        torn.write(whole.left(whole.size() / 2));
        torn.close();

        LocalLibraryState library;
        QVERIFY(finish(library.bootstrap()));
        QCOMPARE(names(library.items()), QStringList{"kept.mp3"});
        // The next write is whole.
        touch(media("added.mp3"));
        // Runs with the leftover file still in place, which must not hinder the new write.
        QVERIFY(finish(library.rescan()));
        QCOMPARE(names(cachedItems()), (QStringList{"added.mp3", "kept.mp3"}));
    }

    void scanOutcomeNotReplacedByAnOlderCacheRead()
    {
        touch(media("a/one.mp3"));
        touch(media("b/old.mp3"));
        // The cache holds an older library, and the scan's write does not
        // land over it (as when the disk is full).
        QVERIFY(LocalLibraryCache::write(LocalLibraryCache::path(),
                                         LocalLibraryCache::encode({LocalMediaItem::fromPath(media("b/old.mp3"))}),
                                         std::numeric_limits<quint64>::max()));
        // b/old.mp3 exists on disk, so the check for deleted files would not drop it. If the cache
        // read won, it would show up in the items.
        LocalLibraryState library;
        TaskRunner<void> scan(library.addRoot(media("a")));
        TaskRunner<void> start(library.bootstrap()); // reads the cache after the walk
        QVERIFY(scan.wait(kSlowMs));
        QVERIFY(start.wait(kSlowMs));
        QCOMPARE(names(library.items()), QStringList{"one.mp3"});
    }

    void newerScanNeverReplacedByAnOlder()
    {
        touch(media("a/one.mp3"));
        touch(media("b/two.mp3"));
        touch(media("c/three.mp3"));
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media("a"))));
        QVERIFY(finish(library.addRoot(media("b"))));

        // The next walk (over a and b) is held after it has ended ...
        HeldScan held(kSlowMs);
        TaskRunner<void> older(library.rescan());
        QVERIFY(waitFor([&]() { return held.held(); }));
        // ... while a folder is added, which starts a walk over all three.
        QList<QStringList> shown;
        connect(&library, &Observable::changed, this, [&]() {
            // Progress signals during a scan are skipped, so each entry in the list stands for one
            // finished scan.
            if (!library.scanning())
                shown.append(names(library.items()));
        });
        TaskRunner<void> newer(library.addRoot(media("c")));
        held.release(); // the older outcome arrives first
        QVERIFY(newer.wait(kSlowMs));
        QVERIFY(older.finished());
        // Drains the workers and then the event queue, so that a late outcome of the older walk
        // would show before the comparisons.
        LocalLibraryScan::pool().waitForDone();
        QCoreApplication::processEvents();

        const QStringList all{"one.mp3", "three.mp3", "two.mp3"};
        // Exactly one finish is expected. Had the older walk been accepted, an entry with only
        // one.mp3 and two.mp3 would come first.
        QCOMPARE(shown, QList<QStringList>{all});
        QCOMPARE(names(library.items()), all);
        QCOMPARE(names(cachedItems()), all);
    }

    // The held walk covered both folders, so its result would bring two.mp3 back after the
    // removal. Both the interrupted rescan and the removal must still finish.
    void removeRootDuringScanWalksTheOthersAnew()
    {
        touch(media("a/one.mp3"));
        touch(media("b/two.mp3"));
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media("a"))));
        QVERIFY(finish(library.addRoot(media("b"))));
        HeldScan held(kSlowMs);
        TaskRunner<void> scan(library.rescan());
        QVERIFY(waitFor([&]() { return held.held(); }));
        TaskRunner<void> removal(library.removeRoot(media("b")));
        held.release();
        QVERIFY(removal.wait(kSlowMs));
        QVERIFY(scan.wait(kSlowMs));
        QCOMPARE(names(library.items()), QStringList{"one.mp3"});
        QCOMPARE(names(cachedItems()), QStringList{"one.mp3"});
        QCOMPARE(library.scanProgress(), 1.0);
    }

    // Both libraries use the same pool and the same cache path, so a write by the destroyed one
    // would be seen as two.mp3 in the file.
    void destroyedDuringScanTouchesNothing()
    {
        touch(media("a/one.mp3"));
        touch(media("b/two.mp3"));
        LocalLibraryState kept;
        QVERIFY(finish(kept.addRoot(media("a"))));

        // A walk that has ended is held on the worker; behind it waits the
        // scan of a library that goes away before either runs on.
        HeldScan held(kSlowMs);
        TaskRunner<void> finishedWalk(kept.rescan());
        QVERIFY(waitFor([&]() { return held.held(); }));
        auto gone = std::make_unique<LocalLibraryState>();
        TaskRunner<void> queued(gone->addRoot(media("b")));
        // Destroyed before the release, while its scan is still queued behind the held walk.
        gone.reset();
        QVERIFY(queued.finished()); // whoever waited goes on at once

        held.release();
        QVERIFY(finishedWalk.wait(kSlowMs));
        LocalLibraryScan::pool().waitForDone();
        QCoreApplication::processEvents();
        // The gone library's scan was dropped: it never wrote the cache over.
        QCOMPARE(names(kept.items()), QStringList{"one.mp3"});
        QCOMPARE(names(cachedItems()), QStringList{"one.mp3"});
    }

    void destroyedAfterItsWalkEndedTakesNoOutcome()
    {
        touch(media("a/one.mp3"));
        HeldScan held(kSlowMs);
        auto library = std::make_unique<LocalLibraryState>();
        TaskRunner<void> scan(library->addRoot(media("a")));
        QVERIFY(waitFor([&]() { return held.held(); }));
        // Too late to stop the walk: its outcome is posted all the same, and
        // must find the library gone rather than touch freed memory.
        library.reset();
        QVERIFY(scan.finished());
        held.release();
        LocalLibraryScan::pool().waitForDone();
        QCoreApplication::processEvents();
        // The walk had ended, so its result still reaches the cache file; only the library's own
        // state is out of reach.
        QCOMPARE(names(cachedItems()), QStringList{"one.mp3"});
    }

    void addRootNormalisesAndIgnoresRepeats_data()
    {
        QTest::addColumn<QString>("again");
        QTest::newRow("trailing separator") << QStringLiteral("/");
        QTest::newRow("dot segment") << QStringLiteral("/.");
        // "x" is never created, so the path has to be reduced to the media folder although that
        // part does not exist.
        QTest::newRow("doubled separator and dot-dot") << QStringLiteral("//x/..");
    }

    void addRootNormalisesAndIgnoresRepeats()
    {
        QFETCH(QString, again);
        // No file is touched in this test, so the folder must be made explicitly.
        QDir().mkpath(media());
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media() + again)));
        QVERIFY(finish(library.addRoot(media())));
        QCOMPARE(library.roots(), QStringList{media()});
        QCOMPARE(env->preferences().getStringList("clm_local_roots").value_or(QStringList()), QStringList{media()});
    }

    void removeRootDropsItsItemsKeepsSelection()
    {
        touch(media("a/one.mp3"));
        touch(media("b/two.mp3"));
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media("a"))));
        QVERIFY(finish(library.addRoot(media("b"))));
        // The selection stores paths, not items. It therefore outlives the removal of the root,
        // while selectedItems() gives only those that match a present item.
        library.toggleSelect(media("b/two.mp3"));
        QVERIFY(finish(library.removeRoot(media("b"))));
        QCOMPARE(library.roots(), QStringList{media("a")});
        QCOMPARE(names(library.items()), QStringList{"one.mp3"});
        QCOMPARE(names(cachedItems()), QStringList{"one.mp3"});
        QCOMPARE(library.selection(), QStringList{media("b/two.mp3")});
        QVERIFY(library.selectedItems().isEmpty());
        QVERIFY(!library.scanning());
    }

    void filterAndSelection()
    {
        for (const char *name : {"a.mp3", "b.mkv", "c.flac"})
            touch(media(QString::fromUtf8(name)));
        LocalLibraryState library;
        QVERIFY(finish(library.addRoot(media())));
        // Attached after the scan, so its signals are not part of the count at the end.
        QSignalSpy changed(&library, &Observable::changed);

        library.setFilter(LocalMediaFilter::audio);
        QCOMPARE(titles(library.visible()), (QStringList{"a", "c"}));
        library.selectAllVisible();
        library.setFilter(LocalMediaFilter::video);
        QCOMPARE(titles(library.visible()), QStringList{"b"});
        QCOMPARE(library.selection(), (QStringList{media("a.mp3"), media("c.flac")}));
        library.toggleSelect(media("b.mkv"));
        library.toggleSelect(media("a.mp3"));
        library.toggleSelect(media("gone.mp3"));
        // Follows the order of selection, not of titles: a, c becomes a, c, b, then c, b once a is
        // toggled off. The path gone.mp3 is selected but matches no item.
        QCOMPARE(titles(library.selectedItems()), (QStringList{"c", "b"}));
        QVERIFY(library.hasSelection());
        library.clearSelection();
        QVERIFY(!library.hasSelection());
        library.setFilter(LocalMediaFilter::all);
        QCOMPARE(library.visible().size(), 3);
        // One signal for each call: three filter changes, one select-all, three toggles and one
        // clear. The toggle of an unknown path signals as well.
        QCOMPARE(changed.count(), 8);
    }

    void rememberRecent_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected");
        // Added entries go to the front one after the other: "a" gives a, b, c, then "b" moves up
        // and gives b, a, c.
        QTest::newRow("repeat moves forward") << QStringList{"b", "c"} << QStringList{"a", "b"} << QStringList{"b", "a", "c"};
        QStringList fifty, newest40;
        for (int i = 0; i < 50; ++i)
            fifty.append(QStringLiteral("p%1").arg(i));
        // From p49 down to p10 is forty entries, newest first; p0 to p9 and the stored "old" fall
        // off the end.
        for (int i = 49; i >= 10; --i)
            newest40.append(QStringLiteral("p%1").arg(i));
        QTest::newRow("fifty new keep the last forty") << QStringList{"old"} << fifty << newest40;
        QTest::newRow("nothing new") << QStringList{"a"} << QStringList{} << QStringList{"a"};
    }

    void rememberRecent()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        env->preferences().setStringList(QStringLiteral("clm_local_recent"), stored);
        LocalLibraryState library; // not bootstrapped: the stored list still counts
        QVERIFY(finish(library.rememberRecent(added)));
        QCOMPARE(library.recent(), expected);
        // Read through reopened preferences, to show that the list was stored and not just held in
        // memory.
        QCOMPARE(env->reopenPreferences().getStringList("clm_local_recent").value_or(QStringList()), expected);
    }

    // A second request replaces the first instead of queueing behind it, and each request signals.
    // Taking the command empties the slot without a signal, so the count stays at 2.
    void menuMailboxHoldsOneCommand()
    {
        LocalLibraryState library;
        QSignalSpy changed(&library, &Observable::changed);
        library.requestMenu(LocalMenuCommand::openUrl);
        library.requestMenu(LocalMenuCommand::addFolder);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(library.pendingMenuCommand(), LocalMenuCommand::addFolder);
        QCOMPARE(library.takeMenuCommand(), LocalMenuCommand::addFolder);
        QVERIFY(!library.takeMenuCommand());
        QCOMPARE(changed.count(), 2);
    }
};

// Provides an application object without a GUI, enough for the event loop these tests turn. The
// moc file is included because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(LocalLibraryTest)
#include "test_local_library.moc"
