// The lyrics kept in the preferences: a reply over the size or line cap is a
// failed lookup that leaves nothing behind, expired entries go a moment after
// start even for tracks never played again, and a large reply is parsed
// without holding up the UI thread.
#include "domain/api/api_client.h"
#include "domain/api/lyrics_service.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "startup_rig.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/shell/calimora_music_app.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <ctime>

namespace {
constexpr qint64 kDayMs = 24 * 3600 * 1000;

// A lyrics reply of `count` lines. Short lines hold a start only; full ones
// are what real bilingual, word-timed lyrics look like.
QByteArray lyricsReply(int count, bool full = false)
{
    QByteArray out = "{\"language\":\"en\",\"status\":\"ok\",\"lines\":[";
    out.reserve(count * (full ? 640 : 12));
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        if (!full) {
            out += "{\"t\":" + QByteArray::number(i) + "}";
            continue;
        }
        const QByteArray start = QByteArray::number(qint64(i) * 3100);
        out += "{\"start_ms\":" + start + ",\"end_ms\":" + QByteArray::number(qint64(i) * 3100 + 2900)
               + ",\"text\":\"I walked along the river in the evening rain\""
                 ",\"original\":\"" + QStringLiteral("我在傍晚的雨中沿着河边走").toUtf8() + "\",\"words\":[";
        const char *words[] = {"I", "walked", "along", "the", "river", "in", "the", "evening", "rain"};
        for (int w = 0; w < 9; ++w) {
            const qint64 at = qint64(i) * 3100 + w * 320;
            out += QByteArray(w ? "," : "") + "{\"start_ms\":" + QByteArray::number(at) + ",\"end_ms\":"
                   + QByteArray::number(at + 300) + ",\"text\":\"" + words[w] + "\"}";
        }
        out += "]}";
    }
    return out + "]}";
}

// A reply of `count` long lines, a little over `bytes` in all.
QByteArray paddedReply(qint64 bytes, int count)
{
    const QByteArray pad(qMax<qint64>(0, bytes / count - 20), 'a');
    QByteArray out = "{\"lines\":[";
    out.reserve(bytes + count * 40);
    for (int i = 0; i < count; ++i)
        out += QByteArray(i ? "," : "") + "{\"start_ms\":" + QByteArray::number(i * 1000) + ",\"text\":\"" + pad + "\"}";
    return out + "]}";
}

// A zlib stream as sent with "Content-Encoding: deflate".
QByteArray deflated(const QByteArray &data) { return qCompress(data, 9).mid(4); }

FakeResponse jsonReply(const QByteArray &body) { return FakeResponse::text(body, 200, "application/json"); }

Track netEaseTrack()
{
    Track t;
    t.id = 7;
    t.title = "Cedar Smoke";
    t.source = "netease";
    t.externalId = "ext-7";
    return t;
}

// The CPU time the calling thread has used, in microseconds.
qint64 threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Runs the event loop until `done` holds (or `limitMs` have passed) and
// returns the longest stretch of work the UI thread did between two ticks of
// a real 5 ms timer meanwhile, in milliseconds. It counts the thread's own
// CPU time, not the time on the wall clock, so other programs busy on the
// machine (a CI runner with two cores and other tests beside this one) do
// not count against the app: only work that holds the loop does.
qint64 longestLoopGapMs(const std::function<bool()> &done, qint64 limitMs)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QElapsedTimer clock;
    qint64 lastCpu = threadCpuUs();
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 cpu = threadCpuUs();
        longest = qMax(longest, cpu - lastCpu);
        lastCpu = cpu;
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    clock.start();
    tick.start();
    loop.exec();
    return longest / 1000;
}

// Keeps every thread of the global pool busy until it goes, so that work
// handed to the pool meanwhile waits.
class HeldPool {
public:
    HeldPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount()), m_gate(std::make_shared<Gate>())
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([gate = m_gate] {
                gate->started.release();
                gate->open.acquire();
            });
        }
        m_holding = m_gate->started.tryAcquire(m_threads, 10000);
    }
    ~HeldPool() { m_gate->open.release(m_threads); }
    bool holding() const { return m_holding; }

private:
    struct Gate {
        QSemaphore started;
        QSemaphore open;
    };
    int m_threads;
    std::shared_ptr<Gate> m_gate;
    bool m_holding = false;
};

QString failureOf(const TaskOutcome<JsonMap> &outcome) { return outcome.error ? errorText(outcome.error) : QStringLiteral("<no error>"); }
} // namespace

class LyricsStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<QObject> owner; // the start-up objects
    std::unique_ptr<QWidget> window;

    TaskOutcome<JsonMap> fetch(const std::optional<Track> &track = std::nullopt)
    {
        return finishOnClock(LyricsService::fetch(api.get(), "auto", 7, "en", track), *clock, 400);
    }

    Preferences &prefs() { return env->preferences(); }
    QString stored(qint64 trackId) const { return env->preferences().getString(LyricsService::cacheKey(trackId, "auto", "en"), QString()); }

    // The app root, built as start-up builds it.
    void start()
    {
        owner = std::make_unique<QObject>();
        const StartupObjects objects = fakeStartupObjects(server->baseUrl(), owner.get());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new CalimoraMusicApp(objects, window.get()));
        window->resize(900, 600);
        window->show();
        clock->flush();
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
    }

    void cleanup()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        owner.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    // Over either cap the lookup fails with a text that says why, the reply
    // is asked for once, and a good entry cached before stays as it was.
    void oversizedRepliesFailAndAreNotCached_data()
    {
        QTest::addColumn<bool>("netEase");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("packed");
        QTest::addColumn<QString>("error");
        const QString tooLarge = QStringLiteral("Exception: The lyrics are too large to show (over 2 MiB)");
        const QString tooLong = QStringLiteral("Exception: The lyrics have too many lines to show (over 10000)");
        const QByteArray huge = paddedReply(12 * 1024 * 1024, 100000);
        const QByteArray short100k = lyricsReply(100000);
        QVERIFY(huge.size() > 12 * 1024 * 1024);
        QVERIFY(short100k.size() < LyricsService::kMaxDocumentBytes);
        QTest::newRow("by id: 12 MB, 100,000 lines") << false << huge << false << tooLarge;
        QTest::newRow("lookup: 12 MB, 100,000 lines") << true << huge << false << tooLarge;
        QTest::newRow("by id: packed, 12 MB unpacked") << false << huge << true << tooLarge;
        QTest::newRow("by id: just over the byte cap") << false << paddedReply(LyricsService::kMaxDocumentBytes + 4096, 10) << false << tooLarge;
        QTest::newRow("by id: 100,000 short lines") << false << short100k << false << tooLong;
        QTest::newRow("lookup: 100,000 short lines") << true << short100k << false << tooLong;
        QTest::newRow("by id: one line over the line cap") << false << lyricsReply(int(LyricsService::kMaxLines) + 1) << false << tooLong;
    }
    void oversizedRepliesFailAndAreNotCached()
    {
        QFETCH(bool, netEase);
        QFETCH(QByteArray, reply);
        QFETCH(bool, packed);
        QFETCH(QString, error);
        FakeResponse response = jsonReply(packed ? deflated(reply) : reply);
        if (packed)
            response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        server->on("GET", "/api/tracks/7/lyrics", response);
        server->on("POST", "/api/lyrics/lookup", response);
        const std::optional<Track> track = netEase ? std::optional<Track>(netEaseTrack()) : std::nullopt;
        // A copy cached by another language setting, which must stay.
        QVERIFY(LyricsService::writeCache(7, "auto", "zh", Json::parse(lyricsReply(3)).value().toMap()));
        const QString before = prefs().getString(LyricsService::cacheKey(7, "auto", "zh"), QString());

        const TaskOutcome<JsonMap> outcome = fetch(track);
        QVERIFY(outcome.finished);
        QCOMPARE(failureOf(outcome), error);
        QCOMPARE(formatApiError(outcome.error), error.mid(QStringLiteral("Exception: ").size()));
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(stored(7).isEmpty());
        QCOMPARE(prefs().getString(LyricsService::cacheKey(7, "auto", "zh"), QString()), before);
    }

    // Long real lyrics pass both caps, are cached and read back whole.
    void realLyricsPass_data()
    {
        QTest::addColumn<QByteArray>("reply");
        const QByteArray bilingual = lyricsReply(3000, true);
        QVERIFY(bilingual.size() > 1536 * 1024); // far longer than any song's
        QVERIFY(bilingual.size() < LyricsService::kMaxDocumentBytes - 4096);
        QTest::newRow("3,000 bilingual word-timed lines") << bilingual;
        QTest::newRow("exactly the line cap") << lyricsReply(int(LyricsService::kMaxLines));
    }
    void realLyricsPass()
    {
        QFETCH(QByteArray, reply);
        server->on("GET", "/api/tracks/7/lyrics", jsonReply(reply));
        const TaskOutcome<JsonMap> outcome = fetch();
        QVERIFY2(!outcome.error, qPrintable(failureOf(outcome)));
        const JsonMap expected = Json::parse(reply).value().toMap();
        QCOMPARE(*outcome.value, expected);
        QCOMPARE(LyricsService::readCache(7, "auto", "en").value_or(JsonMap()), expected);
    }

    // writeCache keeps nothing over either cap, and what was stored under the
    // key before stays.
    void writeCacheRefusesOversizedDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("kept");
        QTest::newRow("text over the cap") << paddedReply(LyricsService::kMaxDocumentBytes + 1, 4) << false;
        QTest::newRow("lines over the cap") << lyricsReply(int(LyricsService::kMaxLines) + 1) << false;
        QTest::newRow("within both") << lyricsReply(int(LyricsService::kMaxLines)) << true;
    }
    void writeCacheRefusesOversizedDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, kept);
        QVERIFY(LyricsService::writeCache(7, "auto", "en", Json::parse(lyricsReply(2)).value().toMap()));
        const QString before = stored(7);
        QCOMPARE(LyricsService::writeCache(7, "auto", "en", Json::parse(document).value().toMap()), kept);
        QVERIFY(stored(7).size() <= LyricsService::kMaxDocumentBytes);
        QCOMPARE(stored(7) == before, !kept);
    }

    // An entry over the cap, as older versions stored them, is dropped
    // unread.
    void oversizedEntryIsDroppedWhenRead()
    {
        const QString key = LyricsService::cacheKey(7, "auto", "en");
        QByteArray big = paddedReply(LyricsService::kMaxDocumentBytes + 1024, 8);
        big.chop(1);
        big += ",\"_cached_at\":\"" + QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toString(Qt::ISODateWithMs).toUtf8() + "\"}";
        prefs().setString(key, QString::fromUtf8(big));
        QVERIFY(!LyricsService::readCache(7, "auto", "en"));
        QVERIFY(!prefs().contains(key));
    }

    // After a start, the entries that readCache would drop are gone for
    // every track, read again or not: expired ones, those without a readable
    // time stamp and those over the cap. Fresh ones (seven days exactly
    // included), values that are not JSON objects and other keys stay. The
    // sweep waits until the first frames are up.
    void expiredEntriesGoAfterAStart()
    {
        const qint64 sweepAt = clock->nowMs() + 8 * kDayMs;
        const JsonMap doc = Json::parse(lyricsReply(5)).value().toMap();
        QStringList expired;
        for (int track = 100; track < 400; ++track) {
            QVERIFY(LyricsService::writeCache(track, "auto", track % 2 ? "en" : "zh", doc));
            expired.append(LyricsService::cacheKey(track, "auto", track % 2 ? "en" : "zh"));
        }
        clock->advance(sweepAt - 7 * kDayMs - clock->nowMs());
        QVERIFY(LyricsService::writeCache(2, "auto", "en", doc)); // seven days old at the sweep
        clock->advance(6 * kDayMs);
        QVERIFY(LyricsService::writeCache(3, "auto", "en", doc)); // one day old at the sweep
        const QHash<QString, QString> unreadable{
            {LyricsService::cacheKey(4, "auto", "en"), QString::fromUtf8(lyricsReply(1))}, // no time stamp
            {LyricsService::cacheKey(5, "auto", "en"), "{\"lines\":[],\"_cached_at\":\"last week\"}"},
            {LyricsService::cacheKey(6, "auto", "en"), "{\"lines\":[],\"_cached_at\":5}"},
            {LyricsService::cacheKey(8, "auto", "en"), QString::fromUtf8(paddedReply(LyricsService::kMaxDocumentBytes + 1, 4))},
        };
        const QHash<QString, QString> kept{
            {LyricsService::cacheKey(9, "auto", "en"), "[1]"},
            {LyricsService::cacheKey(10, "auto", "en"), "{lines"},
            {LyricsService::cacheKey(11, "auto", "en"), "\"text\""},
            {LyricsService::cacheKey(12, "auto", "en"), ""},
            {"clm_lyrics_lang", "auto"},
            {"clm_other_cache", "{\"_cached_at\":\"2001-01-01T00:00:00.000Z\"}"},
        };
        for (const auto &[key, value] : unreadable.asKeyValueRange())
            prefs().setString(key, value);
        for (const auto &[key, value] : kept.asKeyValueRange())
            prefs().setString(key, value);
        const QString fresh2 = stored(2);
        const QString fresh3 = stored(3);
        clock->advance(sweepAt - CalimoraMusicApp::kLyricsSweepDelayMs - clock->nowMs());
        env->reopenPreferences(); // as after a restart

        start();
        clock->advance(CalimoraMusicApp::kLyricsSweepDelayMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(prefs().contains(expired.first())); // nothing yet: the first frames come first
        clock->advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(!prefs().contains(expired.last()), 20000);

        for (const QString &key : expired)
            QVERIFY2(!prefs().contains(key), qPrintable(key));
        for (const QString &key : unreadable.keys())
            QVERIFY2(!prefs().contains(key), qPrintable(key));
        for (const auto &[key, value] : kept.asKeyValueRange())
            QCOMPARE(prefs().getString(key, "<gone>"), value);
        QCOMPARE(stored(2), fresh2);
        QCOMPARE(stored(3), fresh3);
        QVERIFY(LyricsService::readCache(2, "auto", "en").has_value());

        // The file shrinks with them.
        Preferences &reopened = env->reopenPreferences();
        QVERIFY(!reopened.contains(expired.first()));
        QCOMPARE(reopened.getString(LyricsService::cacheKey(3, "auto", "en"), QString()), fresh3);
    }

    // A track cached again while the sweep reads keeps its new entry.
    void sweepKeepsWhatWasCachedMeanwhile()
    {
        const JsonMap doc = Json::parse(lyricsReply(5)).value().toMap();
        for (int track = 20; track < 30; ++track)
            QVERIFY(LyricsService::writeCache(track, "auto", "en", doc));
        clock->advance(8 * kDayMs);
        auto held = std::make_unique<HeldPool>();
        QVERIFY(held->holding());
        TaskRunner<int> sweep(LyricsService::sweepCache());
        QVERIFY(!sweep.finished()); // the entries wait for a worker
        QVERIFY(LyricsService::writeCache(25, "auto", "en", doc));
        const QString again = stored(25);
        held.reset();
        QVERIFY(sweep.wait(20000));
        QCOMPARE(*sweep.outcome().value, 9);
        QCOMPARE(stored(25), again);
        QVERIFY(stored(24).isEmpty());
    }

    // The UI thread stays free while a large reply comes in and is parsed:
    // no turn of the event loop waits more than 50 ms.
    void largeRepliesLeaveTheLoopFree_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("100,000 lines, parsed") << lyricsReply(100000)
                                               << "Exception: The lyrics have too many lines to show (over 10000)";
        QTest::newRow("12 MB, stopped as it arrives") << paddedReply(12 * 1024 * 1024, 100000)
                                                      << "Exception: The lyrics are too large to show (over 2 MiB)";
    }
    void largeRepliesLeaveTheLoopFree()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        server->on("GET", "/api/tracks/7/lyrics", jsonReply(reply));
        TaskRunner<JsonMap> run(LyricsService::fetch(api.get(), "auto", 7, "en"));
        const qint64 gapMs = longestLoopGapMs([&run] { return run.finished(); }, 60000);
        QVERIFY(run.finished());
        QCOMPARE(failureOf(run.outcome()), error);
        QVERIFY2(gapMs <= 50, qPrintable(QStringLiteral("the UI thread held the event loop for %1 ms").arg(gapMs)));
        QVERIFY(stored(7).isEmpty());
    }
};

QTEST_MAIN(LyricsStoreTest)
#include "test_lyrics_store.moc"
