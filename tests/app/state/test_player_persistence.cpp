#include "player_rig.h"
#include "queue_tracks.h"

#include "platform/coalesced_write.h"
#include "platform/json.h"

#include <QtTest>

#include <sys/stat.h>

namespace {
using QueueTracks::idsOf;
using QueueTracks::track;
using QueueTracks::tracks;

const QString kKey = QStringLiteral("clm_session_v1");
constexpr qint64 kInterval = PlayerState::kSessionWriteIntervalMs;

// The file's identity: each write puts a new file (a renamed temporary one)
// in the old one's place, so two reads differ exactly when a write came between.
quint64 fileIdentity(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

JsonMap parsed(const std::optional<QString> &text)
{
    if (!text)
        return {};
    const std::optional<JsonValue> value = Json::parse(text->toUtf8());
    return value && value->isMap() ? value->toMap() : JsonMap{};
}

// The snapshot as the preferences file on disk holds it (another store on
// the same file would share the first one's unwritten changes).
JsonMap onDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<JsonValue> prefs = Json::parse(file.readAll());
    if (!prefs || !prefs->isMap())
        return {};
    const JsonValue text = prefs->toMap().value(kKey);
    return text.isString() ? parsed(text.toString()) : JsonMap{};
}

qint64 integer(const JsonMap &map, const char *key) { return map.value(QString::fromLatin1(key)).toInteger(); }

QList<qint64> queueIds(const JsonMap &snapshot)
{
    QList<qint64> ids;
    for (const JsonValue &entry : snapshot.value(QStringLiteral("queue")).toArray())
        ids.append(entry.toMap().value(QStringLiteral("id")).toInteger());
    return ids;
}
} // namespace

// The stored session snapshot follows the user, not each change.
class PlayerPersistenceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerRig> rig;

    Preferences &prefs() { return rig->env->preferences(); }
    JsonMap stored() { return parsed(prefs().getString(kKey)); }

    // Plays a one-track queue and lets its snapshot reach the file.
    void startPlaying()
    {
        QVERIFY(!rig->finish(rig->player->playQueue(tracks({1}), "Mix")).error);
        rig->clock->advance(kInterval);
        prefs().sync();
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<PlayerRig>();
        QVERIFY(rig->started);
    }

    void cleanup() { rig.reset(); }

    // 1,000 tracks added one at a time, each on its own turn of the event
    // loop: the snapshot is built and stored, and the preferences file
    // written, about once per interval rather than once per track, and the
    // last write carries the whole queue.
    void enqueueingOneByOneIsStoredOncePerInterval_data()
    {
        QTest::addColumn<int>("stepMs");
        QTest::newRow("all at once") << 0;
        QTest::newRow("one every 10 ms") << 10;
    }

    void enqueueingOneByOneIsStoredOncePerInterval()
    {
        QFETCH(int, stepMs);
        startPlaying();
        const QString file = prefs().path();
        quint64 identity = fileIdentity(file);
        QString last = prefs().getString(kKey).value_or(QString());
        int stores = 0;
        int fileWrites = 0;
        auto look = [&]() {
            const QString now = prefs().getString(kKey).value_or(QString());
            if (now != last)
                ++stores;
            last = now;
            const quint64 id = fileIdentity(file);
            if (id != identity)
                ++fileWrites;
            identity = id;
        };

        const int count = 1000;
        for (int i = 0; i < count; ++i) {
            rig->player->enqueue(track(1000 + i));
            rig->clock->advance(stepMs); // at least the next turn of the event loop
            look();
        }
        rig->clock->advance(kInterval); // the trailing snapshot
        look();
        rig->clock->advance(kInterval); // and its file write
        look();
        qInfo("%d tracks added one by one (%d ms apart): %d snapshot stores, %d file writes", count, stepMs, stores,
              fileWrites);

        const int bound = 1 + int(count * stepMs / kInterval);
        QVERIFY2(stores >= 1 && stores <= bound, qPrintable(QString::number(stores)));
        QVERIFY2(fileWrites >= 1 && fileWrites <= bound + 1, qPrintable(QString::number(fileWrites)));
        const JsonMap snapshot = stored();
        QCOMPARE(queueIds(snapshot).size(), count + 1);
        QCOMPARE(queueIds(snapshot), idsOf(rig->player->queue()));
        // The file holds the same.
        QCOMPARE(queueIds(onDisk(file)), idsOf(rig->player->queue()));
    }

    // The position and play state are those of the change; the queue is the
    // one of the write.
    void snapshotKeepsTheMomentOfTheChange()
    {
        QVERIFY(!rig->finish(rig->player->playQueue(tracks({1, 2, 3}), "Mix", false, 1)).error);
        rig->engine->setPosition(42000);
        QVERIFY(!prefs().contains(kKey));
        rig->clock->advance(kInterval);
        JsonMap snapshot = stored();
        QCOMPARE(integer(snapshot, "position_ms"), 0); // right after the load
        QCOMPARE(snapshot.value(QStringLiteral("is_playing")).toBool(), true);
        QCOMPARE(integer(snapshot, "track_id"), 2);

        rig->engine->setPosition(73000);
        rig->player->enqueue(track(4));
        rig->engine->setPosition(80000);
        rig->player->enqueue(track(5));
        rig->engine->setPosition(95000);
        rig->clock->advance(kInterval);
        snapshot = stored();
        QCOMPARE(integer(snapshot, "position_ms"), 80000);
        QCOMPARE(queueIds(snapshot), (QList<qint64>{1, 2, 5, 4, 3}));
        QCOMPARE(integer(snapshot, "queue_index"), 1);
    }

    // The quit path: what is pending is stored and reaches the file at once,
    // and is not written again afterwards.
    void pendingSnapshotIsWrittenAtQuit()
    {
        startPlaying();
        rig->player->enqueue(track(7));
        const QString file = prefs().path();
        const quint64 before = fileIdentity(file);
        CoalescedWrite::flushAll(); // what the application's aboutToQuit runs
        const quint64 after = fileIdentity(file);
        QVERIFY(after != before);
        QCOMPARE(queueIds(onDisk(file)), (QList<qint64>{1, 7}));
        rig->clock->advance(10 * kInterval);
        QCOMPARE(fileIdentity(file), after);
    }

    // Destroying (or disposing of) the player stores what is pending.
    void pendingSnapshotIsStoredWhenThePlayerGoes_data()
    {
        QTest::addColumn<bool>("dispose");
        QTest::newRow("destroyed") << false;
        QTest::newRow("disposed") << true;
    }

    void pendingSnapshotIsStoredWhenThePlayerGoes()
    {
        QFETCH(bool, dispose);
        startPlaying();
        rig->player->enqueueAll(tracks({8, 9}));
        QCOMPARE(queueIds(stored()), QList<qint64>{1});
        if (dispose)
            rig->player->dispose();
        else
            rig->player.reset();
        QCOMPARE(queueIds(stored()), (QList<qint64>{1, 8, 9}));
        rig->clock->advance(10 * kInterval);
        QCOMPARE(queueIds(stored()), (QList<qint64>{1, 8, 9}));
        QCOMPARE(queueIds(onDisk(prefs().path())), (QList<qint64>{1, 8, 9}));
    }
};

QTEST_GUILESS_MAIN(PlayerPersistenceTest)
#include "test_player_persistence.moc"
