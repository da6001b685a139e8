/*
 * Exercises what a song list lets the listener do: start playback from raw track maps, queue
 * downloads, pick songs and set a ringtone, plus the joining of media addresses. The fixture is
 * built anew around each test, and tests of functions that take a calling view push a plain page
 * to stand in for it. Tasks are driven to their end through the fixture or a TaskRunner. The tests
 * then read the outcome from the player queue, the download tasks, the page on top and the snack
 * bar.
 */
#include "../player_ui_fixture.h"
#include "domain/desktop/ringtone.h"
#include "domain/cache/smart_cache.h"
#include "platform/engine.h"
#include "platform/fire_and_forget.h"
#include "platform/method_channel.h"
#include "ui/player/player_screen.h"
#include "ui/player/play_tracks.h"
#include "ui/widgets/song_select.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QtTest>

namespace {
// An unplayable track lacks the audio_url key altogether; it is not sent as an empty string.
QJsonObject trackMap(int id, bool playable = true)
{
    QJsonObject m{{"id", id}, {"title", QString("Song %1").arg(id)}, {"artist_name", "Band"}, {"duration_sec", 200}};
    if (playable)
        m.insert("audio_url", QString("/media/audio/%1.mp3").arg(id));
    return m;
}

// The functions under test take the app's own JSON list, so Qt's array is converted through
// JsonValue first.
JsonList list(const QJsonArray &array) { return JsonValue::fromJsonValue(array).toArray(); }
} // namespace

class TrackListTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // The push is not awaited, because its task ends when the page is popped and finish() would
    // spin through all its rounds. A test that pops the page holds it in a QPointer, since the
    // widget may be deleted after that.
    QWidget *pushCaller()
    {
        auto *caller = new QWidget();
        caller->setObjectName(QStringLiteral("caller"));
        fireAndForget(f.nav->push(caller));
        f.settle();
        return caller;
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup()
    {
        // The messenger is static and outlives a test, while the Engine it may point to is a local
        // of the test function. Clearing it keeps the next test from using a destroyed engine.
        RingtoneBridge::setMessenger(nullptr);
        f.tearDown();
    }

    void playTrackMapsKeepsPlayableTracksAndClampsTheStart()
    {
        QWidget *caller = pushCaller();
        // Three of the six entries survive: 7 is not an object, track 2 has no audio_url, and the
        // fifth entry has an id that is not a number.
        const QJsonArray maps{trackMap(1), QJsonValue(7), trackMap(2, false), trackMap(3),
                              QJsonObject{{"id", "not a number"}, {"audio_url", "/x.mp3"}}, trackMap(4)};
        QVERIFY(f.finish(playTrackMaps(caller, list(maps), QStringLiteral("For you"), 10)));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 3, 4}));
        // The requested start 10 lies past the end, so it becomes 2, the last index of the three
        // kept tracks.
        QCOMPARE(f.player->currentIndex(), 2);
        QCOMPARE(f.player->nowPlaying()->channel.name, QStringLiteral("For you"));
        QVERIFY(qobject_cast<PlayerScreen *>(f.nav->currentPage()));
        QCOMPARE(f.snack(), QString()); // a good start shows nothing
    }

    void playTrackMapsWithoutPlayableTracksDoesNothing()
    {
        QWidget *caller = pushCaller();
        const QJsonArray maps{trackMap(1, false), trackMap(2, false)};
        QVERIFY(f.finish(playTrackMaps(caller, list(maps), QStringLiteral("x"))));
        QCOMPARE(f.nav->currentPage(), caller);
        QVERIFY(!f.player->nowPlaying());
        // No source reached the engine, so playback was not even attempted.
        QVERIFY(f.engine->sources.isEmpty());
    }

    void playTrackMapsFromAClosedViewPlaysWithoutOpening()
    {
        QPointer<QWidget> caller = pushCaller();
        f.nav->pop();
        // Advances the manual clock by 400 ms and runs deferred deletions, so the pop is over
        // before the call is made.
        f.settle(400);
        // The view is gone from the navigator (its widget may linger a moment).
        QVERIFY(f.finish(playTrackMaps(caller, list(QJsonArray{trackMap(1)}), QStringLiteral("x"))));
        f.settle();
        QVERIFY(!qobject_cast<PlayerScreen *>(f.nav->currentPage()));
        // Turns the event loop until the player reports a track, so the check does not depend on
        // playback being up when the task ends.
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
    }

    void downloadTracksReportsEveryTrackPassed()
    {
        QWidget *caller = pushCaller();
        f.offline->cache(2, f.env->path("2.mp3"), CacheKind::full); // already cached: not queued again
        const auto outcome = f.finish(downloadTracks(caller, PlayerUiFixture::tracks({1, 2, 3})));
        QVERIFY(outcome);
        QCOMPARE(f.snack(), QStringLiteral("Downloading 3 songs…"));
        // The message counts the three tracks passed, while tasks exist for 1 and 3 alone, because
        // 2 is already cached.
        QCOMPARE(f.offline->downloadTasks().size(), 2);

        // A TaskRunner is used directly here because finish() returns just success or failure, and
        // the count is needed.
        TaskRunner<int> empty(downloadTracks(caller, {}));
        QVERIFY(empty.wait());
        QCOMPARE(*empty.outcome().value, 0);
        TaskRunner<int> maps(downloadTrackMaps(caller, list(QJsonArray{trackMap(5), trackMap(6, false)})));
        QVERIFY(maps.wait());
        // Track 6 has no audio_url, so one of the two maps counts.
        QCOMPARE(*maps.outcome().value, 1);
        QCOMPARE(f.snack(), QStringLiteral("Downloading 1 songs…"));
    }

    void theSelectionFunctions()
    {
        const QList<Track> all = PlayerUiFixture::tracks({4, 5, 6});
        // An empty id set selects the whole list, not nothing.
        QCOMPARE(PlayerUiFixture::idsOf(tracksForIds(all, {})), (QList<qint64>{4, 5, 6}));
        // The result follows the order of the list, not the order in which the ids were given.
        QCOMPARE(PlayerUiFixture::idsOf(tracksForIds(all, {6, 4})), (QList<qint64>{4, 6}));
        QVERIFY(tracksForIds(all, {99}).isEmpty());
        QSet<qint64> ids;
        toggleSongId(ids, 5);
        toggleSongId(ids, 6);
        toggleSongId(ids, 5);
        // 5 goes in, 6 goes in, and the second toggle of 5 takes it out again, which leaves 6.
        QCOMPARE(ids, QSet<qint64>{6});

        int toggles = 0;
        QAbstractButton *box = songSelectCheckbox([&toggles] { ++toggles; }, true);
        QVERIFY(box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(toggles, 1);
        // No parent was passed for the checkbox, so the test deletes it.
        delete box;
    }

    void theSelectionToolbar()
    {
        const AppStrings s(QStringLiteral("en"));
        SongSelectToolbar none(s, 0, 12, {});
        // With nothing selected the toolbar takes no space and builds no buttons.
        QCOMPARE(none.sizeHint(), QSize(0, 0));
        QVERIFY(none.buttons().isEmpty());

        int played = 0;
        SongSelectToolbar::Actions actions;
        actions.play = [&played] { ++played; };
        actions.addToQueue = [] {};
        actions.selectAll = [] {};
        actions.clear = [] {};
        // Download and remove are still unset here, and an unset action gets no button.
        SongSelectToolbar plain(s, 3, 12, actions);
        QCOMPARE(plain.countText(), QStringLiteral("3 / 12"));
        QStringList texts;
        for (QAbstractButton *b : plain.buttons())
            texts << b->text();
        QCOMPARE(texts, (QStringList{"Play 3", "Add to queue", "Select all", "Clear"}));
        QTest::mouseClick(plain.buttons().first(), Qt::LeftButton);
        QCOMPARE(played, 1);

        actions.download = [] {};
        actions.remove = [] {};
        SongSelectToolbar full(s, 3, 12, actions);
        texts.clear();
        for (QAbstractButton *b : full.buttons())
            texts << b->text();
        // The two optional buttons appear between the queue and selection buttons, not at the end.
        QCOMPARE(texts, (QStringList{"Play 3", "Add to queue", "Download", "Delete", "Select all", "Clear"}));
        // Narrow: the row wraps onto more lines.
        QVERIFY(full.heightForWidth(200) > full.heightForWidth(2000));
    }

    void ringtoneFromACachedFile()
    {
        QVERIFY(f.finish(f.offline->smartCache().init()));
        QByteArray audio("ID3");
        // Three header bytes plus 4096 filler bytes, so the cached file is 4099 bytes long.
        audio.append(QByteArray(4096, '\1'));
        const Track t = PlayerUiFixture::track(8);
        QVERIFY(f.finish(f.offline->smartCache().putBytes(audio, CacheKind::full, QStringLiteral("download"), t)));
        QWidget *caller = pushCaller();
        QVERIFY(f.finish(setTrackRingtone(caller, t)));
        QCOMPARE(f.snack(), QStringLiteral("Use this file in your system sound settings."));
        // The cached file was enough, so no download was queued.
        QVERIFY(f.offline->downloadTasks().isEmpty());
    }

    void ringtoneWithoutAFileQueuesADownloadFirst()
    {
        QWidget *caller = pushCaller();
        QVERIFY(f.finish(setTrackRingtone(caller, PlayerUiFixture::track(9))));
        QCOMPARE(f.offline->downloadTasks().size(), 1);
        QCOMPARE(f.snack(), QStringLiteral("Download this song first."));

        // A view that is gone hears nothing.
        QPointer<QWidget> gone = pushCaller();
        f.nav->pop();
        f.settle(400);
        f.nav->findChild<SnackBarHost *>()->hideCurrent();
        QVERIFY(f.finish(setTrackRingtone(gone, PlayerUiFixture::track(10))));
        // The earlier message was hidden before the call, so an empty text here proves that this
        // call showed nothing.
        QCOMPARE(f.snack(), QString());
    }

    void theSystemChannelNobodyAnswers()
    {
        // Without a messenger, and with one where nothing answers: no failure.
        QVERIFY(f.finish(RingtoneBridge::openWriteSettings()));
        Engine engine;
        RingtoneBridge::attach(&engine);
        QCOMPARE(RingtoneBridge::messenger(), engine.messenger());
        QVERIFY(f.finish(RingtoneBridge::openWriteSettings()));
        // A host that answers with an error is ignored as well.
        MethodChannel host(QString::fromLatin1(RingtoneBridge::kChannel), engine.messenger(), Messenger::Side::Host);
        int calls = 0;
        // The co_return makes this lambda a coroutine, so the exception travels in the returned
        // task instead of leaving the call itself.
        host.setMethodCallHandler([&calls](MethodCall call) -> QCoro::Task<QVariant> {
            ++calls;
            if (call.method == QLatin1String("openWriteSettings"))
                throw PlatformException(QStringLiteral("denied"));
            co_return QVariant();
        });
        QVERIFY(f.finish(RingtoneBridge::openWriteSettings()));
        QCOMPARE(calls, 1);

        TaskRunner<RingtoneResult> missing(RingtoneBridge::setFromFile(f.env->path("none.mp3")));
        QVERIFY(missing.wait());
        // A file that does not exist is reported as a result kind, not as a task error.
        QCOMPARE(missing.outcome().value->kind, RingtoneKind::missing);
    }

    void absMedia_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QString() << true << QString();
        QTest::newRow("empty") << QString("") << false << QString();
        QTest::newRow("https") << QString("https://cdn.example/a.png") << false << QString("https://cdn.example/a.png");
        QTest::newRow("relative") << QString("/media/a.png") << false << QString("http://base/media/a.png");
        // The base and the path are simply joined, with no slash put between them.
        QTest::newRow("no slash") << QString("media/a.png") << false << QString("http://basemedia/a.png");
    }

    void absMedia()
    {
        QFETCH(QString, url);
        QFETCH(bool, null);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::absMedia(QStringLiteral("http://base"), null ? std::nullopt : std::optional<QString>(url)), expected);
    }
};

// Provides main(). The moc output is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(TrackListTest)
#include "test_track_list.moc"
