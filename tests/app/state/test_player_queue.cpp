/*
 * Checks how PlayerState moves through a queue or a channel, using a fake audio engine, a fake
 * backend and a clock advanced by hand. Tests start playback through finish(), which turns both
 * the event loop and the clock, then compare the player's state with the engine's logged calls and
 * the requests the backend recorded. Where a check covers a single step, the logs are cleared just
 * before that step. The _data() tables hold the expected results; shuffled cases are mapped
 * through the player's own shuffle order, so no row depends on one particular shuffle.
 */
#include "player_rig.h"
#include "queue_tracks.h"

#include <QtTest>

using State = AudioEngine::ProcessingState;
using Outcome = FakeAudioEngine::Outcome;

namespace {
using QueueTracks::idsOf;
using QueueTracks::track;
using QueueTracks::tracks;

QJsonObject channelJson(int id, const QString &slug, const QString &name)
{
    return QJsonObject{{"id", id}, {"slug", slug}, {"name", name}};
}

// The id decides every field that varies: id 4 gives "Track 4" and "/media/audio/4.mp3". The path
// has no host, and the tests expect the engine to receive it with the server's baseUrl() in front.
QJsonObject trackJson(int id)
{
    return QJsonObject{{"id", id}, {"title", QString("Track %1").arg(id)}, {"audio_url", QString("/media/audio/%1.mp3").arg(id)}, {"duration_sec", 120}};
}

QJsonObject nowPlaying(int channelId, const QString &slug, int trackId)
{
    // The channel name is the same whatever slug is passed, so tests tell channels apart by slug
    // and not by name.
    return QJsonObject{{"channel", channelJson(channelId, slug, "Chill Waves")}, {"track", trackJson(trackId)}};
}
} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so the shuffle,
// repeat and queue set by one row belong to a player that the next row does not use.
class PlayerQueueTest : public QObject {
    Q_OBJECT

    // The shared rig, and short names for its parts (bound by bind()).
    std::unique_ptr<PlayerRig> rig;
    // Plain pointers that own nothing. They are usable from bind() until cleanup() resets the rig.
    TestEnvironment *env = nullptr;
    ManualScheduler *clock = nullptr;
    FakeBackend *server = nullptr;
    ApiClient *api = nullptr;
    FakeOfflineState *offline = nullptr;
    FakeAudioEngine *engine = nullptr;
    PlayerState *player = nullptr;

    // Has to run again whenever rig is replaced, or the short names would still refer to the old
    // one.
    void bind()
    {
        env = rig->env.get();
        clock = rig->clock.get();
        server = rig->server.get();
        api = rig->api.get();
        offline = rig->offline.get();
        engine = rig->engine;
        player = rig->player.get();
    }

    // Runs a player operation to its end: network replies through the event
    // loop, zero delays through the manual clock.
    template<typename T>
    void finish(QCoro::Task<T> task)
    {
        TaskRunner<T> run(std::move(task));
        // Each round serves both sources of progress, since a task may wait for a zero delay, then
        // for a reply, then for a delay again. The limit of 200 rounds makes a task that never
        // ends fail the check below instead of hanging the test.
        for (int i = 0; i < 200 && !run.finished(); ++i) {
            clock->flush();
            run.wait(25);
        }
        QVERIFY(run.finished());
        QVERIFY(!run.outcome().error);
    }

    // The play reports the backend received, as compact JSON.
    QStringList reports() const
    {
        QStringList out;
        // The bodies are compared as exact text, so the order of the keys and the absence of a key
        // such as channel_id are part of what the tests check.
        for (const RecordedRequest &r : server->requests("POST", "/api/play/action"))
            out.append(QString::fromUtf8(r.body));
        return out;
    }

    void waitForReports(int count)
    {
        // Polls for up to 3 s while the event loop runs, because a report can reach the backend
        // after the operation that caused it has ended.
        QTRY_COMPARE_WITH_TIMEOUT(server->count("POST", "/api/play/action"), count, 3000);
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<PlayerRig>(PlayerRig::Options{true, {}, 7});
        // A failed check in init() makes Qt Test skip the test function, so no test runs against a
        // rig that did not start.
        QVERIFY(rig->started);
        bind();
    }

    void cleanup() { rig.reset(); }

    // Rows: shuffle × repeat × reason × place in the play order. The place
    // counts in the play order: the queue's order, or the shuffle order.
    void nextOverShuffleRepeatReasonAndPosition_data()
    {
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("outcome"); // "place N", "restart", "pause"
        // Two shuffle values, three repeat modes, two reasons and three places make 36 rows.
        // Places 0, 2 and 4 are the first, middle and last of five entries.
        for (bool shuffle : {false, true}) {
            for (const char *repeat : {"off", "all", "one"}) {
                for (const char *reason : {"skip", "complete"}) {
                    for (int place : {0, 2, 4}) {
                        QString outcome;
                        // This case comes first because repeat "one" wins at each place, but only
                        // when a track completes. A skip under "one" moves on like any other skip,
                        // and at the last place it wraps to the first even with repeat off. Only a
                        // completion at the last place with repeat off pauses.
                        if (QLatin1String(reason) == "complete" && QLatin1String(repeat) == "one")
                            outcome = "restart";
                        else if (place < 4)
                            outcome = QString("place %1").arg(place + 1);
                        else if (QLatin1String(reason) == "skip" || QLatin1String(repeat) == "all")
                            outcome = "place 0";
                        else
                            outcome = "pause";
                        QTest::addRow("%s %s %s at %d", shuffle ? "shuffle" : "in order", repeat, reason, place)
                            << shuffle << QString(repeat) << QString(reason) << place << outcome;
                    }
                }
            }
        }
    }

    void nextOverShuffleRepeatReasonAndPosition()
    {
        QFETCH(bool, shuffle);
        QFETCH(QString, repeat);
        QFETCH(QString, reason);
        QFETCH(int, place);
        QFETCH(QString, outcome);
        player->setShuffle(shuffle);
        // The mode can only be reached by cycling off, all, one, so this takes at most two steps
        // from "off". A row with a name outside that cycle would loop forever.
        while (player->repeatMode() != repeat)
            player->cycleRepeat();
        finish(player->playQueue(tracks({10, 11, 12, 13, 14}), "Mix"));
        // Read after playQueue(), since the shuffle order belongs to the queue that was just
        // started. It holds queue indices: order.at(2) is the index of the entry played third.
        QList<int> order = shuffle ? player->shuffleOrder() : QList<int>{0, 1, 2, 3, 4};
        QCOMPARE(order.size(), 5);
        finish(player->playQueueIndex(order.at(place), false));
        // Jumping to an entry must keep the play order. If the jump drew a new shuffle,
        // order.at(place) would no longer stand at that place and the expected results below would
        // be meaningless.
        QCOMPARE(player->shuffleOrder(), shuffle ? order : QList<int>{});
        const int before = player->currentIndex();
        engine->clearLog();

        if (reason == "skip") {
            finish(player->skip());
        } else {
            // The engine reports the end of the track, and the flush then lets the player's
            // reaction run, as no task is returned here to wait for.
            engine->finish();
            clock->flush();
        }

        if (outcome == "restart") {
            QCOMPARE(player->currentIndex(), before);
            // A restart reuses the loaded source: a seek to 0 and a play, with no setSource.
            QCOMPARE(engine->ops(), (QStringList{"seek", "play"}));
            QCOMPARE(engine->calls.first().value, 0.0);
            QVERIFY(player->wantPlaying());
        } else if (outcome == "pause") {
            QCOMPARE(player->currentIndex(), before);
            // At the end of the queue the last entry stays current and loaded; the player only
            // pauses and stops wanting to play.
            QCOMPARE(engine->ops(), QStringList{"pause"});
            QVERIFY(!player->wantPlaying());
            QVERIFY(!player->playing());
        } else {
            // For "place 3" the part after the space is 3, and order.at(3) gives the queue index.
            // In plain order that is index 3, so track 13 and 13.mp3 are expected.
            const int expected = order.at(outcome.section(' ', 1).toInt());
            QCOMPARE(player->currentIndex(), expected);
            QCOMPARE(engine->targets(), QStringList{server->baseUrl() + QString("/media/audio/%1.mp3").arg(10 + expected)});
            QCOMPARE(player->nowPlaying()->track.id, 10 + expected);
            QCOMPARE(player->nowPlaying()->channel.slug, QString("queue"));
            QVERIFY(player->wantPlaying());
        }
        QVERIFY(!player->error());
    }

    void previousOverShuffleAndPosition_data()
    {
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<int>("place");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QString>("outcome"); // "place N", "seek", "backend"
        for (bool shuffle : {false, true}) {
            const char *name = shuffle ? "shuffle" : "in order";
            // This row and the next one pin the limit: at 3999 ms previous() still goes back an
            // entry, at 4000 ms it restarts the current one.
            QTest::addRow("%s, middle, at 3.9 s", name) << shuffle << 2 << qint64(3999) << "place 1";
            QTest::addRow("%s, middle, at 4 s", name) << shuffle << 2 << qint64(4000) << "seek";
            QTest::addRow("%s, last, at 1 s", name) << shuffle << 4 << qint64(1000) << "place 3";
            QTest::addRow("%s, first, at 10 s", name) << shuffle << 0 << qint64(10000) << "seek";
            // The first place does not wrap to the last one. Early in the track the player asks
            // the backend instead, while the row above shows that a late position just seeks.
            QTest::addRow("%s, first, at 2 s", name) << shuffle << 0 << qint64(2000) << "backend";
        }
    }

    void previousOverShuffleAndPosition()
    {
        QFETCH(bool, shuffle);
        QFETCH(int, place);
        QFETCH(qint64, positionMs);
        QFETCH(QString, outcome);
        // Refusing "previous" forces the fallback of the first entry; other actions are accepted,
        // so the play reports from the set-up do not fail.
        server->on("POST", "/api/play/action", [](const RecordedRequest &r) {
            if (r.json()["action"].toString() == "previous")
                return FakeResponse::json(QJsonObject{{"detail", "No previous track"}}, 404);
            return FakeResponse::json(QJsonObject{{"ok", true}});
        });
        player->setShuffle(shuffle);
        finish(player->playQueue(tracks({10, 11, 12, 13, 14}), "Mix"));
        const QList<int> order = shuffle ? player->shuffleOrder() : QList<int>{0, 1, 2, 3, 4};
        finish(player->playQueueIndex(order.at(place), false));
        engine->setPosition(positionMs);
        engine->clearLog();
        server->clearLog();

        finish(player->previous());
        if (outcome == "seek") {
            QCOMPARE(engine->ops(), QStringList{"seek"});
            QCOMPARE(player->currentIndex(), order.at(place));
        } else if (outcome == "backend") {
            // The first entry asks for channel 0's previous track; refused,
            // the track starts again, with no error shown.
            QCOMPARE(reports(), QStringList{QString("{\"action\":\"previous\",\"track_id\":%1,\"channel_id\":0}").arg(10 + order.at(0))});
            QCOMPARE(engine->ops(), QStringList{"seek"});
            QCOMPARE(engine->calls.first().value, 0.0);
            QCOMPARE(player->currentIndex(), order.at(0));
            QVERIFY(!player->error());
        } else {
            // With shuffle on, going back follows the shuffle order: from place 2 the expected
            // entry is order.at(1), which need not be the neighbour in the queue.
            const int expected = order.at(outcome.section(' ', 1).toInt());
            QCOMPARE(player->currentIndex(), expected);
            QCOMPARE(player->nowPlaying()->track.id, 10 + expected);
            QVERIFY(engine->ops().contains("setSource"));
        }
    }

    void playQueueStartsWhereAsked_data()
    {
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("expected");
        // A start index outside the list is clamped, not refused: 9 in a list of three becomes 2,
        // and -3 becomes 0.
        QTest::newRow("beyond the end") << 9 << 2;
        QTest::newRow("negative") << -3 << 0;
        QTest::newRow("inside") << 1 << 1;
    }

    void playQueueStartsWhereAsked()
    {
        QFETCH(int, startIndex);
        QFETCH(int, expected);
        // With shuffle on, the asked entry must still be the one that starts, so it has to head
        // the shuffle order.
        player->setShuffle(true);
        finish(player->playQueue(tracks({1, 2, 3}), "Search", false, startIndex));
        QCOMPARE(player->currentIndex(), expected);
        QCOMPARE(player->shuffleOrder().first(), expected);
        // The ids are 1, 2 and 3, so index n holds id n + 1. By the same rule a start at 1 leaves
        // {2, 3} as the pinned ids below.
        QCOMPARE(player->nowPlaying()->track.id, qint64(expected + 1));
        QCOMPARE(player->nowPlaying()->channel.name, QString("Search"));
        QCOMPARE(player->nowPlaying()->channel.id, 0);
        QCOMPARE(player->queueLabel(), QString("Search"));
        // The hot set: the entry and up to three after it, in queue order.
        QCOMPARE(offline->pins.last(), (QList<qint64>{1, 2, 3}.mid(expected)));
    }

    void playQueueReportsEvenWhenTheLoadFails()
    {
        engine->failureMessage = "no audio";
        // Every source is made to fail, so the play report below cannot depend on a successful
        // load.
        engine->sourceRule = [](const AudioSource &) { return Outcome::fail; };
        finish(player->playQueue(tracks({4, 5}), "Search"));
        QCOMPARE(*player->error(), QString("Exception: no audio"));
        waitForReports(1);
        // Outside a channel the report carries no channel_id at all.
        QCOMPARE(reports(), QStringList{"{\"action\":\"play\",\"track_id\":4}"});
        // The failed entry stays current.
        QCOMPARE(player->currentIndex(), 0);
        QCOMPARE(player->queue().size(), 2);
        // An empty list does nothing at all.
        finish(player->playQueue({}, "Nothing"));
        // The label would read "Nothing" if the empty list had replaced the queue.
        QCOMPARE(player->queueLabel(), QString("Search"));
    }

    void reorder_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<qint64>>("after");
        QTest::addColumn<int>("currentAfter");
        const QList<qint64> five{1, 2, 3, 4, 5};
        QTest::newRow("first to far end") << five << 0 << 0 << 99 << true << QList<qint64>{2, 3, 4, 5, 1} << 4;
        // The index follows the playing track: id 3 was at 2 and stands at 3 once 5 is put in
        // front of it.
        QTest::newRow("last to front") << five << 2 << 4 << 0 << true << QList<qint64>{5, 1, 2, 3, 4} << 3;
        // Taking 2 out leaves {1, 3, 4, 5}, and inserting at 3 puts it before 5. Counted in the
        // old list, the same target would have placed it before 4.
        QTest::newRow("target counts after removal") << five << 0 << 1 << 3 << true << QList<qint64>{1, 3, 4, 2, 5} << 0;
        QTest::newRow("negative target") << five << 2 << 2 << -5 << true << QList<qint64>{3, 1, 2, 4, 5} << 0;
        QTest::newRow("same place") << five << 1 << 3 << 3 << true << five << 1;
        // The current entry is found again by its id. The 7 at index 2 was playing, but after the
        // move the first 7 is at index 1, so that index becomes current.
        QTest::newRow("first equal id wins") << QList<qint64>{7, 8, 7} << 2 << 1 << 0 << true << QList<qint64>{8, 7, 7} << 1;
        // A bad source index is refused and changes nothing, unlike a bad target, which is clamped
        // as in the rows with 99 and -5.
        QTest::newRow("invalid from") << five << 1 << 5 << 0 << false << five << 1;
        QTest::newRow("negative from") << five << 1 << -1 << 0 << false << five << 1;
    }

    void reorder()
    {
        QFETCH(QList<qint64>, ids);
        QFETCH(int, current);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, ok);
        QFETCH(QList<qint64>, after);
        QFETCH(int, currentAfter);
        finish(player->playQueue(tracks(ids), "Mix", false, current));
        // Counted before the move and compared after it, so that a reorder which loads a source
        // again, and so interrupts the sound, is caught.
        const int loads = engine->targets().size();
        QCOMPARE(player->reorderQueue(from, to), ok);
        QCOMPARE(idsOf(player->queue()), after);
        QCOMPARE(player->currentIndex(), currentAfter);
        QCOMPARE(engine->targets().size(), loads); // nothing reloads
    }

    void remove_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<qint64>>("after");
        QTest::addColumn<int>("currentAfter");
        QTest::addColumn<qint64>("loaded"); // 0: nothing new loads
        QTest::newRow("before the current") << 2 << 0 << QList<qint64>{2, 3, 4, 5} << 1 << qint64(0);
        QTest::newRow("after the current") << 2 << 4 << QList<qint64>{1, 2, 3, 4} << 2 << qint64(0);
        // The entry that slides into the freed index takes over: index 2 now holds id 4, which
        // loads.
        QTest::newRow("the current") << 2 << 2 << QList<qint64>{1, 2, 4, 5} << 2 << qint64(4);
        // Nothing slides in behind the last entry, so the index drops to 3 and the new last entry,
        // id 4, loads.
        QTest::newRow("the current last") << 4 << 4 << QList<qint64>{1, 2, 3, 4} << 3 << qint64(4);
        QTest::newRow("out of range") << 1 << 5 << QList<qint64>{1, 2, 3, 4, 5} << 1 << qint64(0);
        QTest::newRow("negative") << 1 << -1 << QList<qint64>{1, 2, 3, 4, 5} << 1 << qint64(0);
    }

    void remove()
    {
        QFETCH(int, current);
        QFETCH(int, index);
        QFETCH(QList<qint64>, after);
        QFETCH(int, currentAfter);
        QFETCH(qint64, loaded);
        // Crossfade is switched on so that the empty volume log below proves something: a removal
        // loads the next entry without a fade even when fades are enabled.
        player->setCrossfadeMs(3000);
        finish(player->playQueue(tracks({1, 2, 3, 4, 5}), "Mix", false, current));
        engine->clearLog();
        finish(player->removeFromQueue(index));
        QCOMPARE(idsOf(player->queue()), after);
        QCOMPARE(player->currentIndex(), currentAfter);
        if (loaded) {
            QCOMPARE(engine->targets(), QStringList{server->baseUrl() + QString("/media/audio/%1.mp3").arg(loaded)});
            QVERIFY(engine->volumes().isEmpty()); // no crossfade
            QCOMPARE(player->nowPlaying()->track.id, loaded);
        } else {
            QVERIFY(engine->targets().isEmpty());
        }
    }

    void removingTheOnlyEntryKeepsPlaying()
    {
        finish(player->playQueue(tracks({1}), "Mix"));
        engine->clearLog();
        finish(player->removeFromQueue(0));
        QVERIFY(player->queue().isEmpty());
        // The index stays 0 although the queue is empty, so currentIndex() alone does not show
        // that an entry exists.
        QCOMPARE(player->currentIndex(), 0);
        QVERIFY(engine->ops().isEmpty());
        QVERIFY(player->playing());
        QCOMPARE(player->nowPlaying()->track.id, 1);
    }

    void enqueue_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<qint64>>("added");
        QTest::addColumn<QList<qint64>>("after");
        QTest::newRow("one after the current") << QList<qint64>{1, 2, 3} << 1 << QList<qint64>{9} << QList<qint64>{1, 2, 9, 3};
        QTest::newRow("several at the end") << QList<qint64>{1, 2, 3} << 2 << QList<qint64>{9, 10} << QList<qint64>{1, 2, 3, 9, 10};
        // New entries go right after the current one in the order given: 1, then the added 2 and
        // 1, then the old 2.
        QTest::newRow("duplicates kept") << QList<qint64>{1, 2} << 0 << QList<qint64>{2, 1} << QList<qint64>{1, 2, 1, 2};
        QTest::newRow("nothing added") << QList<qint64>{1, 2} << 0 << QList<qint64>{} << QList<qint64>{1, 2};
    }

    void enqueue()
    {
        QFETCH(QList<qint64>, ids);
        QFETCH(int, current);
        QFETCH(QList<qint64>, added);
        QFETCH(QList<qint64>, after);
        finish(player->playQueue(tracks(ids), "Mix", false, current));
        // Lets the snapshot caused by playQueue() be written before the key is removed. Otherwise
        // that pending write would bring the key back and the check at the end would pass or fail
        // for the wrong reason.
        clock->advance(PlayerState::kSessionWriteIntervalMs); // the load's snapshot
        env->preferences().remove("clm_session_v1");
        if (added.size() == 1)
            player->enqueue(track(added.first()));
        else
            player->enqueueAll(tracks(added));
        clock->flush();
        QCOMPARE(idsOf(player->queue()), after);
        QCOMPARE(player->currentIndex(), current);
        // The snapshot follows the queue.
        clock->advance(PlayerState::kSessionWriteIntervalMs);
        // Adding an empty list must not schedule a write, so in that row the key stays absent.
        QCOMPARE(env->preferences().contains("clm_session_v1"), !added.isEmpty());
    }

    void enqueueingOneByOneStoresTheSnapshotOnce()
    {
        finish(player->playQueue(tracks({1}), "Mix"));
        env->preferences().remove("clm_session_v1");
        for (qint64 id = 100; id < 400; ++id)
            player->enqueue(track(id));
        // Not once per track: after the burst.
        QVERIFY(!env->preferences().contains("clm_session_v1"));
        // A flush runs zero delays only. The snapshot waits for the full interval, so it must
        // still be missing here.
        clock->flush();
        QVERIFY(!env->preferences().contains("clm_session_v1"));
        clock->advance(PlayerState::kSessionWriteIntervalMs);
        const QString stored = env->preferences().getString("clm_session_v1").value_or(QString());
        // The last id added is in the stored text, so the single write carries the queue as it is
        // after the burst: one entry plus 300.
        QVERIFY(stored.contains("\"id\":399,"));
        QCOMPARE(player->queue().size(), 301);
    }

    void enqueueWithNothingPlayingStartsNothing()
    {
        player->enqueue(track(9));
        clock->flush();
        QCOMPARE(idsOf(player->queue()), QList<qint64>{9});
        QVERIFY(!player->nowPlaying());
        QVERIFY(engine->calls.isEmpty());
    }

    void channelSkipCompleteAndPrevious()
    {
        server->on("GET", "/api/channels/chill/now", FakeResponse::json(nowPlaying(1, "chill", 1)));
        // The backend picks the neighbour from the reported track: "previous" gives id - 1, while
        // "skip" and "complete" give id + 1. The resulting ids therefore show which track the
        // player reported.
        server->on("POST", "/api/play/action", [](const RecordedRequest &r) {
            const QJsonObject body = r.json().toObject();
            const QString action = body["action"].toString();
            const int id = body["track_id"].toInt();
            if (action == "play")
                return FakeResponse::json(QJsonObject{{"ok", true}});
            if (action == "previous")
                return FakeResponse::json(nowPlaying(1, "chill", id - 1));
            return FakeResponse::json(nowPlaying(1, "chill", id + 1));
        });
        finish(player->startChannel("chill"));
        QCOMPARE(player->nowPlaying()->channel.slug, QString("chill"));
        QCOMPARE(player->nowPlaying()->track.id, 1);
        QVERIFY(player->queue().isEmpty());
        waitForReports(1);

        finish(player->skip());
        QCOMPARE(player->nowPlaying()->track.id, 2);
        engine->finish();
        // The next track comes from a network reply, so flushing the clock is not enough and the
        // event loop has to turn until it arrives.
        QTRY_COMPARE_WITH_TIMEOUT(player->nowPlaying()->track.id, 3, 3000);
        // Below the 4 s limit, so previous() asks the backend instead of seeking to the start.
        engine->setPosition(1500);
        finish(player->previous());
        QCOMPARE(player->nowPlaying()->track.id, 2);
        // The track ids follow the path 1, 2, 3 and back to 2: skip leaves 1, the completion
        // leaves 2, and previous leaves 3.
        QCOMPARE(reports(), (QStringList{"{\"action\":\"play\",\"track_id\":1,\"channel_id\":1}",
                                         "{\"action\":\"skip\",\"track_id\":1,\"channel_id\":1}",
                                         "{\"action\":\"complete\",\"track_id\":2,\"channel_id\":1}",
                                         "{\"action\":\"previous\",\"track_id\":3,\"channel_id\":1}"}));
        QCOMPARE(engine->targets(), (QStringList{server->baseUrl() + "/media/audio/1.mp3", server->baseUrl() + "/media/audio/2.mp3",
                                                 server->baseUrl() + "/media/audio/3.mp3", server->baseUrl() + "/media/audio/2.mp3"}));
        QVERIFY(!player->error());
        // The snapshot of a channel names it; its queue is the playing track.
        clock->advance(PlayerState::kSessionWriteIntervalMs);
        QCOMPARE(env->preferences().getString("clm_session_v1")->contains("\"channel_slug\":\"chill\""), true);
    }

    void channelFailures()
    {
        server->on("GET", "/api/channels/chill/now", FakeResponse::json(nowPlaying(1, "chill", 1)));
        server->on("GET", "/api/channels/gone/now", FakeResponse::json(QJsonObject{{"detail", "Channel not found"}}, 404));
        finish(player->startChannel("chill"));
        // Replaced only after the channel has started, so the failure hits the skip and the
        // previous below.
        server->on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"detail", "Upstream down"}}, 500));
        engine->setPosition(500);
        finish(player->skip());
        QCOMPARE(*player->error(), QString("Upstream down"));
        QCOMPARE(player->nowPlaying()->track.id, 1); // kept when the request failed
        // Previous never shows an error: the track starts again.
        engine->clearLog();
        finish(player->previous());
        QCOMPARE(engine->ops(), QStringList{"seek"});
        // A channel that cannot start leaves the error text.
        finish(player->startChannel("gone"));
        // The failed start replaces the error text but leaves the channel that was playing in
        // place.
        QCOMPARE(*player->error(), QString("Channel not found"));
        QCOMPARE(player->nowPlaying()->channel.slug, QString("chill"));
    }

    void enqueueDuringAChannelMakesAQueue()
    {
        server->on("GET", "/api/channels/chill/now", FakeResponse::json(nowPlaying(1, "chill", 1)));
        finish(player->startChannel("chill"));
        player->enqueue(track(9));
        // The playing channel track becomes the first entry, so the added one has something to
        // follow and index 0 is still the track being heard.
        QCOMPARE(idsOf(player->queue()), (QList<qint64>{1, 9}));
        QCOMPARE(player->currentIndex(), 0);
        server->clearLog();
        finish(player->skip());
        QCOMPARE(player->nowPlaying()->track.id, 9);
        // The channel shown stays "chill" even though the next track now comes from the queue.
        QCOMPARE(player->nowPlaying()->channel.slug, QString("chill"));
        QCOMPARE(server->count("POST", "/api/play/action"), 0); // queue mode: no channel step
    }

    void crossfadeVolumeSeries()
    {
        player->setCrossfadeMs(3000);
        // The fade has eight steps down and eight up: 3000 / 16 = 187.5, rounded to 188.
        QCOMPARE(player->_fadeStepMs(), 188);
        finish(player->playQueue(tracks({1, 2, 3}), "Mix"));
        engine->clearLog();
        // Started without finish(), so that the clock moves only by the amounts given below and
        // each step can be timed.
        TaskRunner<void> run(player->skip());
        // The fade-out: eight steps of 188 ms down from 0.85.
        QList<double> expected;
        for (int i = 1; i <= 8; ++i)
            expected.append((1.0 - i / 8.0) * 0.85);
        // The first volume is set at once, and each later one follows a wait of 188 ms. After 187
        // ms nothing new may appear; the last millisecond releases the next step, and in the
        // eighth round the load.
        for (int i = 1; i <= 8; ++i) {
            QCOMPARE(engine->volumes().size(), i);
            clock->advance(187);
            QCOMPARE(engine->volumes().size(), i);
            clock->advance(1);
        }
        // The load restores the user's volume, then the fade-in climbs from 0.
        expected.append(0.85);
        expected.append(0.0);
        for (int i = 1; i <= 8; ++i)
            expected.append(i / 8.0 * 0.85);
        // Covers the eight waits of the fade-in. The final volume set after them repeats 0.85, so
        // the whole series has 8 + 1 + 1 + 8 + 1 = 19 values.
        clock->advance(188 * 8);
        QVERIFY(run.finished());
        expected.append(0.85);
        const QList<double> volumes = engine->volumes();
        // Checked before the loop, which reads both lists by the same index.
        QCOMPARE(volumes.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(qAbs(volumes[i] - expected[i]) < 1e-9, qPrintable(QString("step %1: %2 vs %3").arg(i).arg(volumes[i]).arg(expected[i])));
        // Indices 0 to 7 are the volume steps and 8 is the stop, so the new source must not be set
        // before the old track has faded to 0.
        QCOMPARE(engine->ops().indexOf("setSource"), 9); // after the eight fade-out steps and the pre-load stop
        QCOMPARE(player->currentIndex(), 1);
        QCOMPARE(player->appliedVolume(), 0.85);
    }

    void crossfadeSettings_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("stored");
        QTest::addColumn<qint64>("step");
        // The setting is capped at 12000 ms. A sixteenth of that is 750 ms, and the step is capped
        // in turn at 400.
        QTest::newRow("too long") << 20000 << 12000 << qint64(400);
        QTest::newRow("3 s") << 3000 << 3000 << qint64(188);
        // The setting is kept as asked, but 100 / 16 is about 6 ms, so the step is raised to its
        // minimum of 20.
        QTest::newRow("short") << 100 << 100 << qint64(20);
        QTest::newRow("negative") << -5 << 0 << qint64(20);
    }

    void crossfadeSettings()
    {
        QFETCH(int, asked);
        QFETCH(int, stored);
        QFETCH(qint64, step);
        player->setCrossfadeMs(asked);
        QCOMPARE(player->crossfadeMs(), stored);
        QCOMPARE(env->preferences().getInt("clm_crossfade_ms"), std::optional<qint64>(stored));
        QCOMPARE(player->_fadeStepMs(), step);
    }

    void completionWithoutCrossfadeSetting()
    {
        // A completion with crossfade 0 loads without fading; a completion
        // while not wanting to play is ignored.
        finish(player->playQueue(tracks({1, 2, 3}), "Mix"));
        engine->clearLog();
        engine->finish();
        clock->flush();
        QCOMPARE(player->currentIndex(), 1);
        QVERIFY(engine->volumes().isEmpty());
        finish(player->stop());
        // Puts the engine back to ready after the stop, so that the completion which follows is
        // ignored because the player does not want to play.
        engine->setState(State::ready);
        engine->finish();
        clock->flush();
        QCOMPARE(player->currentIndex(), 1);
    }

    void repeatCyclesAndShuffleIsStored()
    {
        QCOMPARE(player->repeatMode(), QString("off"));
        player->cycleRepeat();
        QCOMPARE(player->repeatMode(), QString("all"));
        player->cycleRepeat();
        QCOMPARE(player->repeatMode(), QString("one"));
        QCOMPARE(env->preferences().getString("clm_repeat"), std::optional<QString>("one"));
        player->cycleRepeat();
        QCOMPARE(player->repeatMode(), QString("off"));
        finish(player->playQueue(tracks({1, 2, 3, 4}), "Mix", false, 2));
        player->setShuffle(true);
        QCOMPARE(env->preferences().getBool("clm_shuffle"), std::optional<bool>(true));
        QCOMPARE(player->shuffleOrder().size(), 4);
        // Turning shuffle on during playback puts the current entry, index 2, at the head, so the
        // other three are all still to come.
        QCOMPARE(player->shuffleOrder().first(), 2);
        player->setShuffle(false);
        // An empty order stands for plain queue order.
        QVERIFY(player->shuffleOrder().isEmpty());
    }
};

QTEST_GUILESS_MAIN(PlayerQueueTest)
#include "test_player_queue.moc"
