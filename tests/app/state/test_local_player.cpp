// The local player on real libmpv (null audio and video output) with
// generated media.
#include "domain/playback/mpv_media_engine.h"
#include "manual_scheduler.h"
#include "media_fixtures.h"
#include "platform/mpv_handle.h"
#include "state/local_player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {
// Real libmpv on a loaded two-core machine can take seconds to open, seek
// or load; the conditions waited for are exact, only the patience grows.
constexpr int kMpvWaitMs = 30000;

// The real engine, counting how often something is opened in it.
class CountingEngine : public MpvMediaEngine {
public:
    // Null outputs let mpv run without a sound device or a display. The counter is borrowed, not
    // owned, so it has to outlive the engine.
    explicit CountingEngine(int *opens) : MpvMediaEngine({{"ao", "null"}, {"vo", "null"}}), m_opens(opens) {}
    // Counts before it delegates, so an open that later fails is counted too. Entries that mpv
    // reaches by itself in its playlist do not pass through here, which is how the tests tell a
    // gapless step from a new open.
    QCoro::Task<> open(QStringList medias, int startIndex, bool play) override
    {
        ++*m_opens;
        return MpvMediaEngine::open(std::move(medias), startIndex, play);
    }

private:
    // Points at LocalPlayerTest::opens. The test object outlives every engine, because cleanup()
    // destroys the player that owns the engine.
    int *m_opens;
};

// Drives the coroutine to its end and turns a stored exception back into a thrown one. The check
// inside returns from this helper only: a time-out marks the test as failed, yet the calling test
// body runs on.
template<typename T>
void finish(QCoro::Task<T> task)
{
    TaskRunner<T> run(std::move(task));
    QVERIFY2(run.wait(10000), "task did not finish");
    if (run.outcome().error)
        std::rethrow_exception(run.outcome().error);
}
} // namespace

// Two clocks are at work here. mpv runs in real time, so its effects are awaited with the QTRY
// macros, while the player's own delays move only when a test advances the manual clock.
class LocalPlayerTest : public QObject {
    Q_OBJECT

    QString media;
    std::unique_ptr<TestEnvironment> env;
    // Takes the place of real time for the player's delayed work, such as the re-read after a
    // seek. Nothing delayed is due until a test calls advance().
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<LocalPlayerState> player;
    // Written through the pointer held by CountingEngine and set back to zero in init(), so each
    // test counts its own opens.
    int opens = 0;

    // The downcast holds because the factory set in init() builds nothing but CountingEngine.
    // Asking for the engine also creates it when there is none yet, so a test can attach to mpv
    // before the first file is played.
    MpvHandle *mpv() { return static_cast<MpvMediaEngine *>(player->player())->handle(); }

    // The file name carries index, length and extension, so different requests do not collide:
    // index 0 with 0.7 seconds as ogg gives t0_0.7s.ogg. Three tones sound at 300, 400 and 500 Hz.
    QList<LocalMediaItem> tones(const QString &ext, int count, double seconds)
    {
        QList<LocalMediaItem> items;
        for (int i = 0; i < count; ++i) {
            ToneSpec tone;
            tone.seconds = seconds;
            tone.frequency = 300 + 100 * i;
            const QString path = MediaFixtures::tone(media, QStringLiteral("t%1_%2s.%3").arg(i).arg(seconds).arg(ext), tone);
            items.append(LocalMediaItem::fromPath(path));
        }
        return items;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the test functions, so none of them runs without its
        // media.
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed for the media fixtures");
        media = qEnvironmentVariable("CLM_TEST_DATA", QDir::tempPath()) + QStringLiteral("/local_player");
    }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        player = std::make_unique<LocalPlayerState>();
        opens = 0;
        // The factory is only stored here; the engine is built when the player first needs it.
        // That leaves a test room to change settings such as gapless beforehand.
        player->setEngineFactory([this]() { return std::make_unique<CountingEngine>(&opens); });
    }

    void cleanup()
    {
        // The player goes first because it owns the engine and uses the clock and the environment.
        // Reversing the order would leave it pointing at destroyed objects.
        player.reset();
        clock.reset();
        env.reset();
    }

    void transportTakesEffect()
    {
        const QList<LocalMediaItem> items = tones("flac", 1, 4.0);
        int hooks = 0;
        player->onBeforePlay = [&hooks]() -> QCoro::Task<> {
            ++hooks;
            co_return;
        };
        finish(player->playFiles(items));
        // Only a start of playback calls the hook. The pause, the seek and the settings below add
        // nothing, so the count is 2 after toggle() resumes.
        QCOMPARE(hooks, 1);
        QVERIFY(!player->lastError());
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), kMpvWaitMs);
        QCOMPARE(mpv()->property("pause").toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(player->effectiveDurationMs(), 4000, kMpvWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 0, kMpvWaitMs);

        finish(player->pause());
        QVERIFY(!player->playing());
        QCOMPARE(mpv()->property("pause").toBool(), true);

        finish(player->seekTo(2500));
        // The state shows the target as soon as the seek has finished, without waiting for mpv to
        // report it. That is why this compares exactly, while the checks on mpv's own time allow a
        // tolerance.
        QCOMPARE(player->positionMs(), 2500);
        // On a starved CPU, mpv reports a paused position up to its output
        // buffer short of the target.
        QTRY_VERIFY2(std::abs(mpv()->property("time-pos").toDouble() - 2.5) < 0.3,
                     qPrintable(mpv()->property("time-pos").toString()));
        QCOMPARE(mpv()->property("pause").toBool(), true); // a paused seek stays paused
        clock->advance(500); // the late re-read takes mpv's position
        QVERIFY2(std::abs(player->positionMs() - 2500) < 300, qPrintable(QString::number(player->positionMs())));

        finish(player->setPlaybackRate(1.5));
        QCOMPARE(mpv()->property("speed").toDouble(), 1.5);
        QCOMPARE(env->preferences().getDouble("clm_rate"), std::optional<double>(1.5));
        // The player's volume runs from 0 to 1 and mpv's in percent, so 0.5 must arrive as 50.
        finish(player->setVolume(0.5));
        QCOMPARE(mpv()->property("volume").toDouble(), 50.0);
        // A decoder name that is not accepted becomes "no" both in the state and in mpv; it is not
        // passed through, nor reported as an error.
        finish(player->setHardwareDecode("vaapi"));
        QCOMPARE(player->hwdec(), QStringLiteral("no"));
        QCOMPARE(mpv()->property("hwdec").toString(), QStringLiteral("no"));

        finish(player->toggle());
        QCOMPARE(hooks, 2);
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), kMpvWaitMs);
        QCOMPARE(mpv()->property("pause").toBool(), false);
        // Above 2500 shows that playback resumed from the sought place and moved on; below 4000
        // that it was read before the end of the four-second tone.
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 2500 && player->positionMs() < 4000, kMpvWaitMs);
        QCOMPARE(mpv()->property("gapless-audio").toString(), QStringLiteral("true"));
    }

    // The engine's own playlist carries a gapless queue from entry to entry:
    // one open, and the state follows its steps.
    void gaplessQueuePlaysThroughEnginePlaylist()
    {
        const QList<LocalMediaItem> items = tones("ogg", 3, 0.7);
        // The queue indices in the order they became current. changed also fires for other
        // reasons, so an index is added only when it differs from the last: signals at 0, 0, 1, 1,
        // 2 leave 0, 1, 2.
        QList<int> seen;
        connect(player.get(), &LocalPlayerState::changed, this, [this, &seen]() {
            if (player->current() && (seen.isEmpty() || seen.last() != player->queueIndex()))
                seen.append(player->queueIndex());
        });
        // The spy has to be in place before playFiles(), or the first file's start would be
        // missed. Calling mpv() here creates the engine but opens nothing.
        QSignalSpy started(mpv(), &MpvHandle::fileStarted);
        finish(player->playFiles(items));
        QCOMPARE(mpv()->property("playlist-count").toInt(), 3);
        // Both conditions are needed, since a player that has not begun yet is not playing either.
        // The three tones last 2.1 seconds together.
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing() && player->queueIndex() == 2, 10000);
        QCOMPARE(seen, (QList<int>{0, 1, 2}));
        // One open against three started files shows that mpv went from entry to entry by itself.
        QCOMPARE(opens, 1);
        QCOMPARE(started.size(), 3);
        QCOMPARE(player->current()->path, items.at(2).path);
        QVERIFY(!player->lastError());
    }

    // With gapless off every entry is opened on its own, and the queue still
    // moves on at the end of each file.
    void queueAdvancesWithoutGapless()
    {
        // Set before the first open, so that mpv is handed a single entry from the start.
        finish(player->setGapless(false));
        const QList<LocalMediaItem> items = tones("ogg", 3, 0.7);
        finish(player->playFiles(items));
        QCOMPARE(mpv()->property("playlist-count").toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(player->queueIndex() == 2 && opens == 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 10000);
        QCOMPARE(player->current()->path, items.at(2).path);
        // Checked again once playback has stopped: the end of the last file must not open a
        // fourth.
        QCOMPARE(opens, 3);

        // Repeat "all" wraps the one-at-a-time queue instead of looping one file.
        finish(player->cycleRepeat());
        // mpv holds just one file here, so an endless playlist loop would repeat that file and the
        // queue would never get to its next entry.
        QVERIFY(mpv()->property("loop-playlist").toString() != QStringLiteral("inf"));
        finish(player->playIndex(2));
        QTRY_VERIFY_WITH_TIMEOUT(player->queueIndex() == 0 && player->playing(), 10000);
    }

    // A gapless playlist that grows while it plays carries on into the new entries.
    void appendedEntriesJoinTheEnginePlaylist()
    {
        const QList<LocalMediaItem> items = tones("ogg", 3, 0.7);
        finish(player->playFiles(items.mid(0, 1)));
        finish(player->appendFiles(items.mid(1)));
        QTRY_COMPARE_WITH_TIMEOUT(mpv()->property("playlist-count").toInt(), 3, kMpvWaitMs);
        // Moves the last entry in front of the second: t0, t1, t2 becomes t0, t2, t1. The queue
        // changes at once and mpv's playlist follows later, hence the plain comparison for the one
        // and the wait for the other.
        player->reorderQueue(2, 1);
        QCOMPARE(player->queue().at(1).path, items.at(2).path);
        QTRY_COMPARE_WITH_TIMEOUT(mpv()->property("playlist/1/filename").toString(), items.at(2).path, kMpvWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing() && player->queueIndex() == 2, 10000);
        QCOMPARE(player->current()->path, items.at(1).path);
        QCOMPARE(opens, 1);
    }

    void openFailureIsReported()
    {
        // A failed open ends the task normally and leaves its message in lastError(). Were it
        // thrown instead, finish() would rethrow it here.
        finish(player->playFiles({LocalMediaItem::fromPath(media + "/does-not-exist.flac")}));
        QVERIFY(player->lastError());
        QVERIFY2(player->lastError()->contains("does-not-exist"), qPrintable(*player->lastError()));

        // Only local files and http(s) reach the engine.
        finish(player->playFiles({LocalMediaItem::fromPath("rtsp://cam.local/live")}));
        QVERIFY(player->lastError());
        QVERIFY(player->lastError()->contains("only local files and http(s)"));
    }

    void videoTrackMarksItemAsVideo()
    {
        const QString video = MediaFixtures::video(media, "clip.mp4", 1.0);
        QVERIFY(!video.isEmpty());
        const QString disguised = media + "/clip-copy.dat";
        // QFile::copy() does not overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(disguised);
        QVERIFY(QFile::copy(video, disguised));
        LocalMediaItem item = LocalMediaItem::fromPath(disguised);
        // The path alone gives no sign of video. The mark can therefore come only from the tracks
        // mpv finds once the file is open.
        QVERIFY(!item.isVideo);
        finish(player->playFiles({item}));
        QTRY_VERIFY_WITH_TIMEOUT(player->current() && player->current()->isVideo, kMpvWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(player->width(), std::optional<int>(320), kMpvWaitMs);
        QVERIFY(player->mediaInfo().activeVideo());
        QVERIFY(player->mediaInfo().activeAudio());
        QCOMPARE(player->mediaInfo().path, disguised);
    }

    void releaseForCloudStopsTheEngine()
    {
        finish(player->playFiles(tones("flac", 1, 4.0)));
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), kMpvWaitMs);
        // Attached after playback has begun, so that the signals of the start are not counted as
        // those of the release.
        QSignalSpy changed(player.get(), &LocalPlayerState::changed);
        finish(player->releaseForCloud());
        QVERIFY(!player->current());
        QVERIFY(!player->playing());
        QCOMPARE(player->positionMs(), 0);
        QCOMPARE(player->mediaInfo(), LocalMediaInfo::empty());
        QCOMPARE(player->queue().size(), 1); // the queue stays
        QTRY_VERIFY_WITH_TIMEOUT(mpv()->property("idle-active").toBool(), kMpvWaitMs);
        QVERIFY(changed.size() >= 1);
    }
};

// Runs on a QCoreApplication and so needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LocalPlayerTest)
#include "test_local_player.moc"
