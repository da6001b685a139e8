/*
 * Drives the bridge from the host's end of the channel and checks what each command does to the
 * cloud and the local player. A test loads one or both players, binds the bridge, sends a method
 * through the rig and compares text snapshots of the players taken before and after. Comparing
 * both snapshots shows that the right player reacted and that the other was left alone. Refused
 * calls are checked the same way: the error must have the right code and neither player may have
 * changed.
 */
#include "bridge_test_rig.h"

#include <QtTest>

#include <cmath>

namespace {
using QueueTracks::tracks;

// What a command may change on each player, as "key=value" texts.
using Snapshot = QMap<QString, QString>;

QString join(const QStringList &parts) { return parts.join(','); }

// The snapshots show these by title, t1 to t5, in step with the cloud ids 1 to 5, so a row for one
// player has a twin for the other.
const QStringList kLocalFiles{"/m/t1.flac", "/m/t2.flac", "/m/t3.flac", "/m/t4.flac", "/m/t5.flac"};
} // namespace

// Lets the data columns hold a Snapshot in a QVariant. The alias matters here: the comma in the
// map type itself would split the macro's argument.
Q_DECLARE_METATYPE(Snapshot)

// The commands the host sends: each routed to the player that holds an
// item, with its arguments checked before any player is touched.
class BridgeCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BridgeRig> rig;

    // Reads the cloud player's state as texts. The seek entry is not the current position but the
    // last seek the fake engine was told to do, or "-" if there was none, so it shows exactly what
    // a command asked for.
    Snapshot cloudSnapshot() const
    {
        const PlayerState &p = *rig->cloud.player;
        QString seek = "-";
        for (const FakeAudioEngine::Call &c : rig->cloud.engine->calls) {
            if (c.op == "seek")
                seek = QString::number(qint64(c.value));
        }
        QStringList ids;
        for (qint64 id : QueueTracks::idsOf(p.queue()))
            ids.append(QString::number(id));
        // Two decimals keep the volume comparable as text: 0.5 becomes "0.50".
        return {{"seek", seek},
                {"playing", p.wantPlaying() ? "true" : "false"},
                {"volume", QString::number(p.userVolume(), 'f', 2)},
                {"index", QString::number(p.currentIndex())},
                {"queue", join(ids)},
                {"track", p.nowPlaying() ? QString::number(p.nowPlaying()->track.id) : "none"}};
    }

    // The local twin of cloudSnapshot(), with titles in place of ids and "current" in place of
    // "track".
    Snapshot localSnapshot() const
    {
        const LocalPlayerState &l = *rig->local;
        QString seek = "-";
        // With only the cloud loaded no local file has been played, so the engine's calls are read
        // only once it reports ready; until then seek stays "-".
        if (l.engineReady()) {
            for (const QString &c : static_cast<ScriptedEngine *>(rig->local->player())->calls) {
                // Drops the five characters of "seek ", so "seek 42000" gives "42000".
                if (c.startsWith("seek "))
                    seek = c.mid(5);
            }
        }
        QStringList titles;
        for (const LocalMediaItem &item : l.queue())
            titles.append(item.title);
        return {{"seek", seek},
                {"playing", l.playing() ? "true" : "false"},
                {"volume", QString::number(l.volume(), 'f', 2)},
                {"index", QString::number(l.queueIndex())},
                {"queue", join(titles)},
                {"current", l.current() ? l.current()->title : "none"}};
    }

    // Both players loaded: the cloud queue 1..5 at its first track, 5 s in;
    // with `local`, also the local queue t1..t5 at its first item.
    void load(bool local)
    {
        // The position of 5000 ms is the base for the relative seeks in the rows below.
        rig->playCloud(tracks({1, 2, 3, 4, 5}));
        rig->cloud.engine->setPosition(5000);
        if (local) {
            rig->playLocal(kLocalFiles);
            Q_EMIT rig->localEngine()->durationChanged(180000);
        }
        // Binding comes last, so the bridge meets players that already hold their items.
        rig->bind();
    }

private Q_SLOTS:
    // Runs before each data row too, so a row never sees what an earlier one did to the players.
    void init()
    {
        rig = std::make_unique<BridgeRig>();
        QVERIFY(rig->cloud.started);
    }
    void cleanup() { rig.reset(); }

    void commandsReachThePlayerHoldingAnItem_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<bool>("local");   // the local player holds an item
        QTest::addColumn<Snapshot>("expected"); // on that player; the other one stays as it was

        const auto row = [](const char *name, const char *method, QVariant args, bool local, Snapshot expected) {
            QTest::newRow(name) << QString(method) << args << local << expected;
        };
        // An empty map is still a map, so it passes the argument check where a list would not.
        const QVariantMap none;
        row("stop cloud", "stop", QVariant(), false, {{"playing", "false"}});
        // Stopping the local player also drops its current item, while the cloud row above asks
        // only that playback ends.
        row("stop local", "stop", QVariant(), true, {{"current", "none"}, {"playing", "false"}});
        row("seek cloud", "seek", QVariantMap{{"positionMs", 42000}}, false, {{"seek", "42000"}});
        // Reals are cut, not rounded: 42000.9 gives 42000.
        row("seek local, real truncated", "seek", QVariantMap{{"positionMs", 42000.9}}, true, {{"seek", "42000"}});
        // 5000 - 15000 is -10000, which is held at 0.
        row("seekRelative -15 s at 5 s cloud", "seekRelative", QVariantMap{{"deltaMs", -15000}}, false, {{"seek", "0"}});
        // 5000 + 15000 = 20000.
        row("seekRelative +15 s cloud", "seekRelative", QVariantMap{{"deltaMs", 15000}}, false, {{"seek", "20000"}});
        // A missing delta counts as 0, so the player seeks to where it already is, 5000.
        row("seekRelative without a delta", "seekRelative", none, false, {{"seek", "5000"}});
        row("seekRelative -15 s local", "seekRelative", QVariantMap{{"deltaMs", -15000.0}}, true, {{"seek", "0"}});
        row("setVolume cloud", "setVolume", QVariantMap{{"volume", 0.5}}, false, {{"volume", "0.50"}});
        row("setVolume cloud, an integer", "setVolume", QVariantMap{{"volume", 0}}, false, {{"volume", "0.00"}});
        row("setVolume local", "setVolume", QVariantMap{{"volume", 0.25}}, true, {{"volume", "0.25"}});
        // Indexes start at 0, so index 2 is the third track, id 3.
        row("playQueueIndex cloud", "playQueueIndex", QVariantMap{{"index", 2}}, false, {{"index", "2"}, {"track", "3"}});
        row("playQueueIndex local, real", "playQueueIndex", QVariantMap{{"index", 2.7}}, true, {{"index", "2"}, {"current", "t3"}});
        // "to" is a gap counted before the item is taken out: track 3 at index 2 goes in front of
        // index 4, which is track 5, and so ends at index 3.
        row("reorderQueue down cloud", "reorderQueue", QVariantMap{{"from", 2}, {"to", 4}}, false, {{"queue", "1,2,4,3,5"}});
        row("reorderQueue down local", "reorderQueue", QVariantMap{{"from", 2}, {"to", 4}}, true, {{"queue", "t1,t2,t4,t3,t5"}});
        // Moving up needs no such shift: track 4 at index 3 lands at index 2 itself, giving the
        // same queue as the row above.
        row("reorderQueue up cloud", "reorderQueue", QVariantMap{{"from", 3}, {"to", 2}}, false, {{"queue", "1,2,4,3,5"}});
        row("reorderQueue up local", "reorderQueue", QVariantMap{{"from", 3}, {"to", 2}}, true, {{"queue", "t1,t2,t4,t3,t5"}});
        row("reorderQueue in place cloud", "reorderQueue", QVariantMap{{"from", 2}, {"to", 2}}, false, {{"queue", "1,2,3,4,5"}});
        row("reorderQueue in place local", "reorderQueue", QVariantMap{{"from", 2}, {"to", 2}}, true, {{"queue", "t1,t2,t3,t4,t5"}});
        row("pause cloud", "pause", QVariant(), false, {{"playing", "false"}});
        row("next local", "next", QVariant(), true, {{"current", "t2"}});
    }

    void commandsReachThePlayerHoldingAnItem()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(bool, local);
        QFETCH(Snapshot, expected);
        load(local);
        // Taken after load(), so that only the command itself could make the other player differ.
        const Snapshot otherBefore = local ? cloudSnapshot() : localSnapshot();

        const std::exception_ptr error = rig->call(method, arguments);
        if (error) {
            // An exception_ptr shows its content only when rethrown; this puts the error's text
            // into the test's failure message.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                QFAIL(qPrintable(errorText(e)));
            }
        }

        const Snapshot after = local ? localSnapshot() : cloudSnapshot();
        // Only the keys a row lists are compared. The key is put in front of both sides so that a
        // mismatch names its field, for example "playing=true" against "playing=false".
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(it.key() + "=" + after.value(it.key()), it.key() + "=" + it.value());
        QCOMPARE(local ? cloudSnapshot() : localSnapshot(), otherBefore);
    }

    void openPathsPlaysTheFilesOnTheLocalTab_data()
    {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QStringList>("played"); // empty: nothing happens
        QTest::newRow("two paths") << QVariant(QVariantList{"/m/Ada - One.flac", "/m/two.mp3"})
                                   << QStringList{"/m/Ada - One.flac", "/m/two.mp3"};
        // An empty string, a number and a null are passed over one by one; they do not spoil the
        // valid path between them.
        QTest::newRow("other elements skipped") << QVariant(QVariantList{"", 7, "/m/two.mp3", QVariant()}) << QStringList{"/m/two.mp3"};
        QTest::newRow("empty list") << QVariant(QVariantList{}) << QStringList{};
        QTest::newRow("only empty strings") << QVariant(QVariantList{"", ""}) << QStringList{};
    }

    void openPathsPlaysTheFilesOnTheLocalTab()
    {
        QFETCH(QVariant, arguments);
        QFETCH(QStringList, played);
        // Only the cloud is loaded, so a current local item afterwards can come only from
        // openPaths.
        load(false);
        const std::exception_ptr error = rig->call("openPaths", arguments);
        QVERIFY(!error);
        // A list with no usable path is not an error, but it must not switch the tab, start
        // playback or touch the recent files.
        if (played.isEmpty()) {
            QVERIFY(rig->tabs.isEmpty());
            QVERIFY(!rig->local->current());
            QVERIFY(rig->library.recent().isEmpty());
            return;
        }
        // Comparing the whole list also proves that the tab was asked for just once.
        QCOMPARE(rig->tabs, QList<int>{4});
        QVERIFY(rig->local->current());
        QCOMPARE(rig->local->current()->path, played.first());
        QCOMPARE(rig->local->playing(), true);
        QStringList queued;
        for (const LocalMediaItem &item : rig->local->queue())
            queued.append(item.path);
        QCOMPARE(queued, played);
        // Files are recorded in the order given, so the last one comes first: for two paths the
        // recent list is two.mp3, then "Ada - One.flac".
        QStringList newestFirst(played.crbegin(), played.crend());
        QCOMPARE(rig->library.recent(), newestFirst);
    }

    // The error's message carries the method's name, so the host can tell which call was not
    // understood.
    void unknownMethodsAreUnimplemented()
    {
        load(false);
        const std::exception_ptr error = rig->call("teleport", QVariantMap{{"to", 1}});
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const PlatformException &e) {
            QCOMPARE(e.code(), "unimplemented");
            QCOMPARE(e.message(), "teleport");
        } catch (...) {
            QFAIL("expected a PlatformException");
        }
    }

    // "named" is the word the message must contain: the argument's key when its value is missing
    // or wrong, or "map" or "list" when the container itself has the wrong type.
    void malformedArgumentsAreRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("named"); // what the message names
        // QVariant would turn "100" into a number by itself, so this row holds the bridge to
        // checking the type before converting.
        QTest::newRow("string positionMs") << "seek" << QVariant(QVariantMap{{"positionMs", "100"}}) << "positionMs";
        // Likewise true would convert to 1.
        QTest::newRow("bool positionMs") << "seek" << QVariant(QVariantMap{{"positionMs", true}}) << "positionMs";
        QTest::newRow("missing positionMs") << "seek" << QVariant(QVariantMap{}) << "positionMs";
        QTest::newRow("seek with null") << "seek" << QVariant() << "map";
        QTest::newRow("list instead of map") << "seek" << QVariant(QVariantList{100}) << "map";
        QTest::newRow("missing index") << "playQueueIndex" << QVariant(QVariantMap{{"idx", 1}}) << "index";
        QTest::newRow("index as a string") << "playQueueIndex" << QVariant("2") << "map";
        QTest::newRow("missing to") << "reorderQueue" << QVariant(QVariantMap{{"from", 1}}) << "to";
        QTest::newRow("volume text") << "setVolume" << QVariant(QVariantMap{{"volume", "loud"}}) << "volume";
        QTest::newRow("volume not finite") << "setVolume" << QVariant(QVariantMap{{"volume", std::nan("")}}) << "volume";
        QTest::newRow("deltaMs text") << "seekRelative" << QVariant(QVariantMap{{"deltaMs", "-15000"}}) << "deltaMs";
        // Differs from the accepted seekRelative without a delta: there the map was empty, here it
        // is no map at all.
        QTest::newRow("seekRelative with a list") << "seekRelative" << QVariant(QVariantList{}) << "map";
        // Finite, yet far beyond what a 64-bit integer holds, so it has to be refused before the
        // conversion.
        QTest::newRow("positionMs too large") << "seek" << QVariant(QVariantMap{{"positionMs", 1e300}}) << "positionMs";
        QTest::newRow("map for openPaths") << "openPaths" << QVariant(QVariantMap{{"paths", QVariantList{"/m/a.flac"}}}) << "list";
        QTest::newRow("null for openPaths") << "openPaths" << QVariant() << "list";
    }

    void malformedArgumentsAreRefused()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(QString, named);
        load(false);
        const Snapshot cloudBefore = cloudSnapshot();
        const Snapshot localBefore = localSnapshot();

        const std::exception_ptr error = rig->call(method, arguments);
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const PlatformException &e) {
            QCOMPARE(e.code(), "bad-args");
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        } catch (...) {
            QFAIL("expected a PlatformException");
        }
        // The arguments are checked before anything acts on them, so a refused call leaves no
        // trace, not even a seek in the engine's record.
        QCOMPARE(cloudSnapshot(), cloudBefore);
        QCOMPARE(localSnapshot(), localBefore);
        QVERIFY(rig->tabs.isEmpty());
        // The channel still answers afterwards.
        QVERIFY(!rig->call("seek", QVariantMap{{"positionMs", 1000}}));
        QCOMPARE(cloudSnapshot().value("seek"), "1000");
    }

    void aFailingQueueMoveIsAnErrorReply()
    {
        load(false);
        const Snapshot before = cloudSnapshot();
        // The queue has indexes 0 to 4, so 9 names no item. Unlike the tests above, this one
        // accepts any kind of error and asks only that the queue stays as it was.
        QVERIFY(rig->call("reorderQueue", QVariantMap{{"from", 9}, {"to", 1}}));
        QCOMPARE(cloudSnapshot(), before);
    }
};

// Needs an event loop for the network replies and coroutines, but no GUI.
QTEST_GUILESS_MAIN(BridgeCommandsTest)
#include "test_bridge_commands.moc"
