/*
 * These tests feed the process-wide media bridge with method calls as they would come over the
 * channel, then read back its state, its stored snapshot and the calls it sends. Incoming calls go
 * straight into handleMethod, so their direct effects can be checked on the next line; cover
 * downloads and outgoing calls need the event loop to turn first. The tests share one bridge
 * through the rig, which is attached once, and init() puts most of the state back in between.
 * Volume and lyric survive that reset, so a test that depends on them sets them itself.
 */
#include "artwork_loader.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "media_bridge_rig.h"
#include "media_controls_bridge.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace {
QByteArray png(QColor colour) { return pngOf(colour, 4); }

// The delay lets a test hold one cover back while a later one overtakes it.
FakeResponse pngResponse(QColor colour, int delayMs = 0)
{
    FakeResponse response = FakeResponse::text(png(colour), 200, "image/png");
    response.delayMs = delayMs;
    return response;
}

} // namespace

class MediaControlsBridgeTest : public QObject {
    Q_OBJECT

    MediaBridgeRig rig;
    // The two references bind to members of rig, so they must stay declared after it: members are
    // initialised in declaration order.
    QTemporaryDir &home = rig.home;
    QList<MethodCall> &received = rig.received;

    MediaControlsBridge &bridge() { return MediaControlsBridge::shared(); }

    // Passes the call on without a channel. The outer optional says whether the bridge knows the
    // method; the inner variant is its reply, which may be invalid. So optional(QVariant()) means
    // "handled, nothing to return", and nullopt means "not mine".
    std::optional<QVariant> call(const QString &method, const QVariant &arguments = {})
    {
        return bridge().handleMethod(MethodCall{method, arguments});
    }

    // QVERIFY returns from this helper, not from the test that called it: a refused update marks
    // the test as failed, but its remaining lines still run.
    void update(QVariantMap map) { QVERIFY(call("updateNowPlaying", map).has_value()); }

    // Opens its own QSettings on the place the bridge's settings name, so the tests read what was
    // stored and not what the bridge remembers. A missing key gives an empty map.
    QVariantMap snapshot()
    {
        QSettings suite(bridge().settings().suiteOrganization, bridge().settings().suiteApplication);
        return suite.value("clm.nowPlaying").toMap();
    }

    // An update writes a snapshot of its own, so a test removes it first; an empty snapshot()
    // afterwards then proves that the step under test wrote none.
    void forgetSnapshot()
    {
        QSettings suite(bridge().settings().suiteOrganization, bridge().settings().suiteApplication);
        suite.remove("clm.nowPlaying");
        suite.sync();
    }

private Q_SLOTS:
    // No main window is passed; the one test that needs a window attaches its own and takes it
    // away again.
    void initTestCase()
    {
        rig.attach(nullptr, "calimora-shared-test", false);
    }

    // Qt Test runs this before every test function and every data row. A failed check leaves its
    // test at once, possibly in the middle of a drag, so the scrubbing flag is reset here too;
    // otherwise it would hold back the position in the tests that follow.
    void init()
    {
        received.clear();
        bridge().setScrubbingTouch(false);
        QVERIFY(call("clearNowPlaying").has_value());
    }

    // A title of nothing but white space falls back to the product name, in the getter and in the
    // snapshot alike. Other titles lose the white space around them.
    void blankTitleShowsTheProductNameEverywhere()
    {
        update({{"title", "  \n "}, {"artist", "Nara"}, {"album", ""}, {"playing", true}, {"hiRes", true}});
        QCOMPARE(bridge().title(), QStringLiteral("Calimora Music"));
        const QVariantMap stored = snapshot();
        QCOMPARE(stored.value("title").toString(), QStringLiteral("Calimora Music"));
        QCOMPARE(stored.value("artist").toString(), QStringLiteral("Nara"));
        QCOMPARE(stored.value("album").toString(), QString()); // the panel's "Calimora Music" is not stored
        QCOMPARE(stored.value("playing").toBool(), true);
        QCOMPARE(stored.value("hiRes").toBool(), true);
        // The clock counts milliseconds and the snapshot stores seconds, so 1500 would be stored
        // as 1.5.
        QCOMPARE(stored.value("updatedAt").toDouble(), double(rig.clock->nowMs()) / 1000.0);

        update({{"title", "  Río \t"}});
        QCOMPARE(bridge().title(), QStringLiteral("Río"));
        QCOMPARE(snapshot().value("title").toString(), QStringLiteral("Río"));
        // The second map has no hiRes, and a full update reads that as false; it does not keep the
        // true from the first.
        QCOMPARE(snapshot().value("hiRes").toBool(), false);
    }

    // An invalid variant stands for a map without the key. Numbers are limited to 0..1 and NaN
    // becomes 0, while text and booleans keep the old 0.4, although QVariant itself could convert
    // "0.9" to a number.
    void volumeReadings_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("missing keeps") << QVariant() << 0.4;
        QTest::newRow("above one") << QVariant(1.7) << 1.0;
        QTest::newRow("below zero") << QVariant(-0.2) << 0.0;
        QTest::newRow("integer") << QVariant::fromValue<qlonglong>(1) << 1.0;
        QTest::newRow("not a number") << QVariant(std::nan("")) << 0.0;
        QTest::newRow("text keeps") << QVariant("0.9") << 0.4;
        QTest::newRow("boolean keeps") << QVariant(true) << 0.4;
    }

    void volumeReadings()
    {
        QFETCH(QVariant, value);
        QFETCH(double, expected);
        // A starting value that no clamped row expects shows the difference between a kept volume
        // and one that was set to 0 or 1.
        update({{"title", "A"}, {"volume", 0.4}});
        QVariantMap map{{"title", "A"}};
        if (value.isValid())
            map.insert("volume", value);
        update(map);
        QCOMPARE(bridge().volume(), expected);
        // A progress-only update reads the volume the same way.
        update({{"title", "A"}, {"volume", 0.4}});
        // The volume went back to 0.4 just before this. Without that, the full update would
        // already have left the expected value, and a progress-only update that ignored the volume
        // would pass unnoticed.
        map.insert("progressOnly", true);
        update(map);
        QCOMPARE(bridge().volume(), expected);
    }

    // Unlike the volume, a time that is missing or is no number becomes 0 instead of keeping its
    // old value.
    void timeReadings_data()
    {
        QTest::addColumn<QVariant>("durationMs");
        QTest::addColumn<QVariant>("positionMs");
        QTest::addColumn<double>("durationSec");
        QTest::addColumn<double>("positionSec");
        QTest::newRow("negative duration") << QVariant(-5) << QVariant(0) << 0.0 << 0.0;
        // The fraction of a millisecond survives: 1234.9 ms is 1.2349 s, not 1.234.
        QTest::newRow("real position") << QVariant(200000) << QVariant(1234.9) << 200.0 << 1.2349;
        QTest::newRow("integer ms") << QVariant::fromValue<qlonglong>(3725000) << QVariant::fromValue<qlonglong>(1500)
                                    << 3725.0 << 1.5;
        QTest::newRow("NaN") << QVariant(std::nan("")) << QVariant(std::nan("")) << 0.0 << 0.0;
        QTest::newRow("texts") << QVariant("1000") << QVariant("1000") << 0.0 << 0.0;
        QTest::newRow("missing") << QVariant() << QVariant() << 0.0 << 0.0;
    }

    void timeReadings()
    {
        QFETCH(QVariant, durationMs);
        QFETCH(QVariant, positionMs);
        QFETCH(double, durationSec);
        QFETCH(double, positionSec);
        // Starts from times other than zero, so that a 0 in the result is a real reset and not a
        // leftover.
        update({{"title", "A"}, {"durationMs", 9000}, {"positionMs", 4000}});
        QVariantMap map{{"title", "A"}};
        if (durationMs.isValid())
            map.insert("durationMs", durationMs);
        if (positionMs.isValid())
            map.insert("positionMs", positionMs);
        update(map);
        QCOMPARE(bridge().durationSec(), durationSec);
        QCOMPARE(bridge().positionSec(), positionSec);
    }

    void positionStaysWhileTheUserDrags()
    {
        update({{"title", "A"}, {"durationMs", 100000}, {"positionMs", 1000}});
        // While this flag is set, neither a progress-only nor a full update may move the position,
        // or the slider would jump away under the user's finger. It stays at 1.0 although both
        // maps say 9000 ms; the first update after the release is followed again.
        bridge().setScrubbingTouch(true);
        update({{"title", "A"}, {"durationMs", 100000}, {"positionMs", 9000}, {"progressOnly", true}});
        update({{"title", "A"}, {"durationMs", 100000}, {"positionMs", 9000}});
        QCOMPARE(bridge().positionSec(), 1.0);
        bridge().setScrubbingTouch(false);
        update({{"title", "A"}, {"durationMs", 100000}, {"positionMs", 9000}, {"progressOnly", true}});
        QCOMPARE(bridge().positionSec(), 9.0);
    }

    void progressOnlyLeavesTitleArtworkAndQueue()
    {
        QTemporaryDir dir;
        const QString cover = dir.filePath("cover.png");
        QFile file(cover);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::red));
        // Closing flushes the buffered bytes; the update below reads the file during the call, so
        // it has to be complete by then.
        file.close();
        const QString coverUrl = QUrl::fromLocalFile(cover).toString();
        const QVariantList queue{QVariantMap{{"title", "A"}}, QVariantMap{{"title", "B"}}};
        update({{"title", "A"}, {"artist", "X"}, {"artworkUrl", coverUrl}, {"queue", queue}, {"queueIndex", 1},
                {"hiRes", true}, {"sampleRate", 96000}, {"playing", true}});
        // A local cover is there as soon as the update returns, with no wait as for a download.
        QCOMPARE(bridge().artworkImage().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(bridge().statusBarHandoff().queue, queue);
        QCOMPARE(bridge().statusBarHandoff().queueIndex, 1);
        QCOMPARE(bridge().statusBarHandoff().sampleRate, std::optional<qint64>(96000));
        const double writtenAt = snapshot().value("updatedAt").toDouble();

        // Moves the clock so that a snapshot written by mistake would carry a time five seconds
        // later than writtenAt.
        rig.clock->advance(5000);
        // Every field here contradicts the first update. Position, duration, lyric and playing
        // state are taken over; title, artist, cover, queue and hiRes must stay as they were.
        update({{"progressOnly", true}, {"title", "B"}, {"artist", "Y"}, {"artworkUrl", "http://127.0.0.1:1/b.png"},
                {"queue", QVariantList{}}, {"hiRes", false}, {"positionMs", 5000}, {"durationMs", 60000},
                {"lyricLine", "la la"}, {"playing", false}});
        QCOMPARE(bridge().title(), QStringLiteral("A"));
        QCOMPARE(bridge().artist(), QStringLiteral("X"));
        QCOMPARE(bridge().artworkURL(), std::optional<QString>(coverUrl));
        QCOMPARE(bridge().artworkImage().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(bridge().statusBarHandoff().queue, queue);
        QCOMPARE(bridge().statusBarHandoff().hiRes, true);
        QCOMPARE(bridge().positionSec(), 5.0);
        QCOMPARE(bridge().durationSec(), 60.0);
        QCOMPARE(bridge().lyricLine(), QStringLiteral("la la"));
        QCOMPARE(bridge().playing(), false);
        QCOMPARE(snapshot().value("updatedAt").toDouble(), writtenAt); // no snapshot for a progress-only map
    }

    void aCoverThatIsNoRegularFileIsNotRead()
    {
        // A pipe would block the UI thread on opening and a device never ends:
        // neither is read, and the artwork stays empty.
        QTemporaryDir dir;
        const QString pipe = dir.filePath("cover.png");
        // The .png name makes the pipe look like an ordinary cover, so the kind of file has to
        // decide, not its suffix.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        for (const QString &path : {pipe, QStringLiteral("/dev/zero")}) {
            update({{"title", "A"}, {"artworkUrl", QUrl::fromLocalFile(path).toString()}});
            QVERIFY(bridge().artworkImage().isNull());
            // The address is still reported as given; only the image stays empty.
            QCOMPARE(bridge().artworkURL(), std::optional<QString>(QUrl::fromLocalFile(path).toString()));
        }
    }

    // One element that is no map, here the 3, voids the whole queue; the valid entry beside it is
    // not kept. The index is read on its own and cut, not rounded: 2.9 gives 2. A missing sample
    // rate is nullopt and not 0.
    void queueWithOtherElementsCountsAsAbsent()
    {
        update({{"title", "A"}, {"queue", QVariantList{QVariantMap{{"title", "A"}}, 3}}, {"queueIndex", 2.9}});
        QCOMPARE(bridge().statusBarHandoff().queue, QVariantList());
        QCOMPARE(bridge().statusBarHandoff().queueIndex, 2);
        QCOMPARE(bridge().statusBarHandoff().sampleRate, std::nullopt);
    }

    void sameCoverDownloadsOnceAndAMissingOneClears()
    {
        FakeBackend backend;
        backend.start();
        backend.on("GET", "/covers/a.png", pngResponse(Qt::blue));
        const QString url = backend.baseUrl() + "/covers/a.png";
        update({{"title", "A"}, {"artworkUrl", url}});
        QVERIFY(bridge().artworkImage().isNull()); // nothing until the download ends
        QVERIFY(waitFor([&] { return !bridge().artworkImage().isNull(); }));
        QCOMPARE(bridge().artworkImage().pixelColor(0, 0), QColor(Qt::blue));
        update({{"title", "A"}, {"artworkUrl", url}, {"positionMs", 2000}});
        update({{"title", "B"}, {"artworkUrl", url}});
        QCOMPARE(bridge().artworkImage().pixelColor(0, 0), QColor(Qt::blue));
        // Three updates named this address, one of them with another title, and still there was
        // one request: the cover is tied to its address, not to the track.
        QCOMPARE(backend.count("GET", "/covers/a.png"), 1);

        // A map without artworkUrl drops both image and address. Naming the same cover afterwards
        // therefore asks the server again, and the count goes to 2.
        update({{"title", "B"}});
        QVERIFY(bridge().artworkImage().isNull());
        QCOMPARE(bridge().artworkURL(), std::nullopt);

        update({{"title", "B"}, {"artworkUrl", url}});
        QVERIFY(waitFor([&] { return !bridge().artworkImage().isNull(); }));
        QCOMPARE(backend.count("GET", "/covers/a.png"), 2);
        update({{"title", "B"}, {"artworkUrl", ""}});
        QVERIFY(bridge().artworkImage().isNull());
        // An empty address is kept as an empty string, distinct from the nullopt of a missing key,
        // though both leave no image.
        QCOMPARE(bridge().artworkURL(), std::optional<QString>(""));
        update({{"title", "B"}, {"artworkUrl", "not a url at all"}});
        QVERIFY(bridge().artworkImage().isNull());
        QCOMPARE(backend.count("GET", "/covers/a.png"), 2);
    }

    void lateCoverOfAnOlderTrackIsDropped()
    {
        FakeBackend backend;
        backend.start();
        backend.on("GET", "/covers/old.png", pngResponse(Qt::red, 300));
        backend.on("GET", "/covers/new.png", pngResponse(Qt::green));
        update({{"title", "Old"}, {"artworkUrl", backend.baseUrl() + "/covers/old.png"}});
        // The old request must have reached the server before the track changes; otherwise there
        // would be no late answer to drop and the test would prove nothing.
        QVERIFY(waitFor([&] { return backend.count("GET", "/covers/old.png") == 1; }));
        update({{"title", "New"}, {"artworkUrl", backend.baseUrl() + "/covers/new.png"}});
        QVERIFY(waitFor([&] { return !bridge().artworkImage().isNull(); }));
        QCOMPARE(bridge().artworkImage().pixelColor(0, 0), QColor(Qt::green));
        // Well past the old cover's answer: still the new one.
        QDeadlineTimer settle(800);
        // The condition is just time passing: the event loop keeps running for 800 ms, well beyond
        // the 300 ms delay, so the old answer has its chance to arrive.
        waitFor([&] { return settle.hasExpired(); }, 1000);
        QCOMPARE(bridge().artworkImage().pixelColor(0, 0), QColor(Qt::green));

        // A cover that is no image, or an error, leaves the artwork empty.
        backend.on("GET", "/covers/bad.png", FakeResponse::text("not an image"));
        backend.on("GET", "/covers/gone.png", FakeResponse::empty(404));
        update({{"title", "Bad"}, {"artworkUrl", backend.baseUrl() + "/covers/bad.png"}});
        QVERIFY(waitFor([&] { return backend.count("GET", "/covers/bad.png") == 1; }));
        update({{"title", "Gone"}, {"artworkUrl", backend.baseUrl() + "/covers/gone.png"}});
        QVERIFY(waitFor([&] { return backend.count("GET", "/covers/gone.png") == 1; }));
        // The count rises when a request arrives, not when its answer has been handled, so the
        // loop runs a little longer before the image is checked.
        QDeadlineTimer drain(300);
        waitFor([&] { return drain.hasExpired(); }, 500);
        QVERIFY(bridge().artworkImage().isNull());
    }

    void downloadedCoversAreKeptAsFewFiles()
    {
        FakeBackend backend;
        backend.start();
        // Every path gets the same picture. The twelve addresses differ, and that is what makes
        // them separate files.
        backend.setFallback([](const RecordedRequest &) { return pngResponse(Qt::yellow); });
        const QString folder = bridge().settings().artworkFolder;
        for (int i = 0; i < 12; ++i) {
            update({{"title", QString::number(i)}, {"artworkUrl", backend.baseUrl() + QString("/c/%1.png").arg(i)}});
            QVERIFY(waitFor([&] { return !bridge().artworkImage().isNull(); }));
        }
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QVERIFY2(files.size() <= 8, qPrintable(files.join(',')));
        // A cover's file name is the hexadecimal SHA-1 of its full address plus ".png". Whatever
        // is removed to stay within eight files, the cover just shown must not be among it.
        const QString newest = QString::fromLatin1(
            QCryptographicHash::hash((backend.baseUrl() + "/c/11.png").toUtf8(), QCryptographicHash::Sha1).toHex());
        QVERIFY(files.contains(newest + ".png"));
    }

    void clearingKeepsVolumeAndLyricAndWritesNoSnapshot()
    {
        update({{"title", "A"}, {"artist", "X"}, {"volume", 0.3}, {"lyricLine", "oh"}, {"playing", true},
                {"durationMs", 5000}, {"positionMs", 2000}});
        // The update above has stored a snapshot; without removing it, the last check could not
        // tell whether clearing wrote one.
        forgetSnapshot();
        QVERIFY(call("clearNowPlaying").has_value());
        QCOMPARE(bridge().title(), QStringLiteral("Calimora Music"));
        QCOMPARE(bridge().artist(), QString());
        QCOMPARE(bridge().durationSec(), 0.0);
        QCOMPARE(bridge().positionSec(), 0.0);
        QCOMPARE(bridge().playing(), false);
        QCOMPARE(bridge().volume(), 0.3);
        QCOMPARE(bridge().lyricLine(), QStringLiteral("oh"));
        QCOMPARE(bridge().artworkURL(), std::nullopt);
        QVERIFY(snapshot().isEmpty());
    }

    // A list is refused even when it holds a usable map, and so is a missing argument. Both calls
    // still count as handled, but title, volume and snapshot are left alone.
    void argumentsThatAreNoMapChangeNothing()
    {
        update({{"title", "A"}, {"volume", 0.5}});
        forgetSnapshot();
        QCOMPARE(call("updateNowPlaying", QVariantList{QVariantMap{{"title", "B"}}}), std::optional<QVariant>(QVariant()));
        QCOMPARE(call("updateNowPlaying", QVariant()), std::optional<QVariant>(QVariant()));
        QCOMPARE(bridge().title(), QStringLiteral("A"));
        QCOMPARE(bridge().volume(), 0.5);
        QVERIFY(snapshot().isEmpty());
    }

    // Unknown names must give nullopt rather than an empty reply, so that the caller can tell "not
    // handled" from "done".
    void onlyItsOwnMethodsAreAnswered()
    {
        for (const char *method : {"updateNowPlaying", "clearNowPlaying", "toggleMiniPlayer", "showMiniPlayer",
                                   "hideMiniPlayer", "toggleStatusPopover"})
            QVERIFY2(call(method).has_value(), method);
        QCOMPARE(call("showWindow"), std::nullopt);
        QCOMPARE(call("openPaths", QVariantList{"/a.mp3"}), std::nullopt);
        QCOMPARE(call("nowPlaying"), std::nullopt);
    }

    void invokeIsQueuedAndDroppedWithoutAChannel()
    {
        bridge().invoke("next");
        // The position changes at once, before the app has heard of the seek. The duration is 0
        // after init(), and the position is not limited to it.
        bridge().seekFromStatus(12.3456);
        QCOMPARE(bridge().positionSec(), 12.3456);
        QVERIFY(received.isEmpty()); // not on the caller's turn
        QVERIFY(waitFor([&] { return received.size() == 2; }));
        QCOMPARE(received.at(0).method, QStringLiteral("next"));
        QVERIFY(!received.at(0).arguments.isValid());
        QCOMPARE(received.at(1).method, QStringLiteral("seek"));
        // 12.3456 s is 12345.6 ms, and the message carries whole milliseconds, cut and not
        // rounded.
        QCOMPARE(received.at(1).arguments.toMap().value("positionMs").toLongLong(), 12345);

        rig.hostChannel.reset(); // the delegate's channel is gone
        bridge().invoke("previous");
        // Two turns of the loop, so that a call queued in the first and passed on in the second
        // would still be noticed.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 2);
        // The bridge outlives this test, so it gets a working channel again for the tests that
        // come after.
        rig.hostChannel = std::make_shared<MethodChannel>("calimora/macos", &rig.messenger, Messenger::Side::Host);
        bridge().attach(rig.hostChannel, nullptr);
    }

    void showMainWindowBringsTheWindowBack()
    {
        QMainWindow window;
        bridge().attach(rig.hostChannel, &window);
        QVERIFY(!window.isVisible());
        bridge().showMainWindowFromStatus();
        QVERIFY(window.isVisible());
        window.hide();
        // Taking the window away again tests the case without an attached one, and also leaves the
        // bridge without a pointer to a local object that is about to be destroyed.
        bridge().attach(rig.hostChannel, nullptr);
        bridge().showMainWindowFromStatus(); // every main window of the program
        QVERIFY(window.isVisible());
    }

    // Seconds are cut, not rounded, so 59.9 shows as 0:59. Minutes do not roll over into hours:
    // 3725 = 62 * 60 + 5 gives 62:05. Negative and non-finite values show as 0:00.
    void timeTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("59.9") << 59.9 << "0:59";
        QTest::newRow("3725") << 3725.0 << "62:05";
        QTest::newRow("0.4") << 0.4 << "0:00";
        QTest::newRow("NaN") << std::nan("") << "0:00";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "0:00";
        QTest::newRow("negative") << -3.0 << "0:00";
    }

    void timeTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MediaControlsBridge::formatTime(seconds), text);
    }
};

QTEST_MAIN(MediaControlsBridgeTest)
#include "test_media_controls_bridge.moc"
