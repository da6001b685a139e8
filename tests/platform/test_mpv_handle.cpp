/*
 * Runs a real mpv handle without sound or picture and checks which targets it may open, how
 * playback ends are reported, and how properties and commands behave. Commands return a code at
 * once, while loading, ending and property changes arrive later as signals, so the tests attach
 * their spies first and then wait with a time limit. Media comes from a generated half-second tone
 * or a local server.
 */
#include "fake_backend.h"
#include "media_fixtures.h"
#include "platform/mpv_handle.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class MpvHandleTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // mpv's null outputs let playback run without a sound card or a window.
    QMap<QString, QString> quiet{{"ao", "null"}, {"vo", "null"}};

private Q_SLOTS:
    void openableTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("ok");
        QTest::newRow("absolute path") << "/music/a.flac" << true;
        QTest::newRow("file url") << "file:///music/a.flac" << true;
        QTest::newRow("https") << "https://cdn.example.com/a.mp3" << true;
        QTest::newRow("http") << "http://127.0.0.1:8765/media/audio/1.mp3" << true;
        // From this row on everything is refused: a relative path, an empty target, and schemes
        // other than file, http and https, whatever mpv itself could open.
        QTest::newRow("relative path") << "music/a.flac" << false;
        QTest::newRow("ytdl") << "ytdl://abc" << false;
        QTest::newRow("ffmpeg protocol") << "ffmpeg://concat:/etc/passwd" << false;
        QTest::newRow("lavfi") << "av://lavfi:sine" << false;
        QTest::newRow("smb") << "smb://host/share/a.mp3" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openableTargets()
    {
        QFETCH(QString, target);
        QFETCH(bool, ok);
        QCOMPARE(MpvHandle::isOpenable(target), ok);
    }

    void naturalEndAndLoadErrorAreToldApart()
    {
        const QString file = MediaFixtures::tone(dir.path(), "short.ogg", 0.5);
        QVERIFY(!file.isEmpty());
        MpvHandle mpv(quiet);
        QSignalSpy loaded(&mpv, &MpvHandle::fileLoaded);
        QSignalSpy ended(&mpv, &MpvHandle::fileEnded);
        // Zero only says that mpv took the command. Whether the file loads and how it ends is
        // known later, through the signals.
        QCOMPARE(mpv.command({"loadfile", file}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), int(MpvHandle::Eof));

        FakeBackend server;
        QVERIFY(server.start());
        server.on("GET", "/missing.mp3", FakeResponse::text("gone", 404));
        QCOMPARE(mpv.command({"loadfile", server.baseUrl() + "/missing.mp3"}), 0);
        // The spy still holds the natural end from before, so the wait is for a second entry,
        // which is read at index 1.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 5000);
        QCOMPARE(ended.at(1).at(0).toInt(), int(MpvHandle::Error));
    }

    void propertiesAndAsyncCommands()
    {
        MpvHandle mpv(quiet);
        QCOMPARE(mpv.setProperty("volume", 42.0), 0);
        QCOMPARE(mpv.property("volume").toDouble(), 42.0);
        QCOMPARE(mpv.property("config").toBool(), false);
        QCOMPARE(mpv.property("ytdl").toBool(), false);
        QSignalSpy changed(&mpv, &MpvHandle::propertyChanged);
        mpv.observe("speed");
        mpv.setProperty("speed", 1.5);
        // mpv also reports a property's present value when observing starts, so the wanted change
        // need not be the first signal.
        QTRY_VERIFY(std::any_of(changed.begin(), changed.end(), [](const QList<QVariant> &args) {
            return args.at(0).toString() == "speed" && args.at(1).toDouble() == 1.5;
        }));
        // Starts at 1 so that a 0 can only come from the finished command.
        int rc = 1;
        // The lambda captures nothing and gets pointers as arguments: a coroutine's parameters are
        // kept in its frame, while captures would stay behind in the lambda object.
        auto run = [](MpvHandle *m, int *out, QStringList args) -> QCoro::Task<> { *out = co_await m->commandAsync(args); };
        run(&mpv, &rc, QStringList{"set", "pause", "yes"});
        QTRY_COMPARE(rc, 0);
        QCOMPARE(mpv.property("pause").toBool(), true);
    }

    // Starts and ends carry the playlist entry that "loadfile" reported; the
    // handle says goodbye before it terminates.
    void entryIdsAndTeardown()
    {
        const QString file = MediaFixtures::tone(dir.path(), "short.ogg", 0.5);
        QVERIFY(!file.isEmpty());
        auto mpv = std::make_unique<MpvHandle>(quiet);
        QSignalSpy started(mpv.get(), &MpvHandle::fileStarted);
        QSignalSpy ended(mpv.get(), &MpvHandle::fileEnded);
        int rc = -1;
        const QVariant result = mpv->commandWithResult({"loadfile", file, "replace"}, &rc);
        QCOMPARE(rc, 0);
        const qint64 entry = result.toMap().value("playlist_entry_id").toLongLong();
        // A missing key would read as 0, so this also proves that the reply carried the entry.
        QVERIFY(entry > 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(started.at(0).at(0).toLongLong(), entry);
        QCOMPARE(ended.at(0).at(0).toInt(), int(MpvHandle::Eof));
        QCOMPARE(ended.at(0).at(2).toLongLong(), entry);
        mpv->commandWithResult({"no-such-command"}, &rc);
        QVERIFY(rc < 0);

        bool usable = false;
        // The raw pointer is captured beforehand because unique_ptr::reset clears itself before it
        // deletes: mpv.get() inside the slot would be null.
        connect(mpv.get(), &MpvHandle::aboutToTerminate, this, [&usable, handle = mpv.get()]() { usable = handle->raw() != nullptr; });
        mpv.reset();
        QVERIFY(usable);
    }
};

QTEST_GUILESS_MAIN(MpvHandleTest)
#include "test_mpv_handle.moc"
