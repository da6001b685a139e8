/*
 * These tests put the bridge's MPRIS service on a session bus and use it through a second
 * connection, as a desktop panel would, so values are checked with the types they have after the
 * trip. Updates go into the bridge directly and come out as properties and signals, which
 * BusListener records; commands sent over the bus end up in the rig's list of received calls.
 * Service and client live in the same process, so waiting has to keep the event loop running. The
 * tests depend on their order: bridge state carries over, and the first one needs a bridge that
 * has had no update.
 */
#include "child_servers.h"
#include "manual_scheduler.h"
#include "media_bridge_rig.h"
#include "media_controls_bridge.h"
#include "mpris_service.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QImage>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Object path and interface names are fixed by the MPRIS and D-Bus standards. The player's own bus
// name is not, so it is asked from the service at run time.
constexpr const char *kPath = "/org/mpris/MediaPlayer2";
constexpr const char *kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char *kRoot = "org.mpris.MediaPlayer2";
constexpr const char *kProperties = "org.freedesktop.DBus.Properties";

} // namespace

// What the service announces on the bus, as a desktop panel sees it.
class BusListener : public QObject {
    Q_OBJECT
public:
    // One PropertiesChanged signal. The names are the keys of a QVariantMap and therefore sorted,
    // so expected lists must be in alphabetical order.
    struct Change {
        QString interface;
        QStringList names;
        QVariantMap values;
    };
    QList<Change> changes;
    // Positions in microseconds, the unit MPRIS uses; the bridge is fed with milliseconds.
    QList<qlonglong> seeks;

public Q_SLOTS:
    // Takes the whole message because the map of changed values arrives still marshalled and has
    // to be unpacked by hand. The list of invalidated names, the signal's third argument, is not
    // looked at.
    void propertiesChanged(const QDBusMessage &message)
    {
        const QList<QVariant> args = message.arguments();
        Change change;
        change.interface = args.value(0).toString();
        const QDBusArgument changed = args.value(1).value<QDBusArgument>();
        changed >> change.values;
        change.names = change.values.keys();
        changes.append(change);
    }
    // The parameter must stay a 64-bit integer: QtDBus matches the slot's signature against the
    // signal's, which is "x" on the bus.
    void seeked(qlonglong position) { seeks.append(position); }
};

class MprisTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ChildServer> bus;
    // The bus above is declared first so that it is destroyed last, after the client connection
    // and the rig that use it.
    QString address;
    // QDBusConnection has no default constructor; this unconnected placeholder is replaced in
    // initTestCase().
    QDBusConnection client{QString()};
    BusListener listener;
    MediaBridgeRig rig;
    QTemporaryDir &home = rig.home;
    QList<MethodCall> &received = rig.received;
    QMainWindow window;
    QString service;

    MediaControlsBridge &bridge() { return MediaControlsBridge::shared(); }

    // The check is on the optional, so it passes for a handled call even if the reply holds no
    // value.
    void update(QVariantMap map) { QVERIFY(bridge().handleMethod(MethodCall{"updateNowPlaying", map})); }
    void clear() { QVERIFY(bridge().handleMethod(MethodCall{"clearNowPlaying", {}})); }

    // A blocking call would hang here, as the service has to answer from this same process. The
    // call is sent asynchronously and the loop turns until it finishes; after 5000 ms without an
    // answer it finishes with an error reply.
    QDBusMessage send(const QDBusMessage &message)
    {
        QDBusPendingCall pending = client.asyncCall(message, 5000);
        waitFor([&] { return pending.isFinished(); });
        return pending.reply();
    }

    // The C++ type of each argument decides its type on the bus. A plain int would go out as 32
    // bits, so callers wrap positions as qlonglong and track ids as QDBusObjectPath.
    QDBusMessage callPlayer(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, kPlayer, method);
        message.setArguments(arguments);
        return send(message);
    }

    // The property's value as sent, still marshalled when it is a container.
    QVariant property(const char *interface, const char *name)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, kProperties, "Get");
        message << QString::fromLatin1(interface) << QString::fromLatin1(name);
        const QDBusMessage reply = send(message);
        // An error becomes an invalid variant, which fails a comparison with any non-empty
        // expected text.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QVariant();
        // Get returns its value inside a D-Bus variant, so there are two layers to take off: the
        // reply's argument and the variant in it.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // A dictionary arrives as a QDBusArgument that must be read out by type. Its signature is
    // checked first, and anything other than a map from strings to variants gives an empty map, so
    // the checks on its entries fail instead of reading wrong data.
    QVariantMap metadata()
    {
        const QVariant value = property(kPlayer, "Metadata");
        if (value.userType() != qMetaTypeId<QDBusArgument>())
            return {};
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a{sv}"))
            return {};
        QVariantMap map;
        argument >> map;
        return map;
    }

    // Every signal the service sent before this call has arrived after it.
    void roundTrip()
    {
        // The bus keeps the order of messages from one sender to one receiver, so once the answer
        // to this request is here, earlier signals are too. The extra turn of the loop then lets
        // the listener's slots run.
        property(kPlayer, "PlaybackStatus");
        QCoreApplication::processEvents();
    }

    // Turns the Qt type of an unpacked value back into its D-Bus signature, so that a string sent
    // in place of an object path is noticed although both print alike. Other types give their Qt
    // name, which shows up in the failure message.
    static QString signatureOf(const QVariant &value)
    {
        const int type = value.userType();
        if (type == qMetaTypeId<QDBusObjectPath>())
            return "o";
        if (type == QMetaType::LongLong)
            return "x";
        if (type == QMetaType::QStringList)
            return "as";
        if (type == QMetaType::QString)
            return "s";
        if (type == qMetaTypeId<QDBusArgument>())
            return value.value<QDBusArgument>().currentSignature();
        return QString::fromLatin1(value.typeName());
    }

    // Builds a full update in which just the arguments vary. Album, duration and volume stay
    // fixed, so a change signal between two such updates can be predicted exactly.
    QVariantMap playing(const QString &title, const QString &artist, qlonglong positionMs, bool isPlaying = true)
    {
        return {{"title", title},  {"artist", artist},        {"album", ""},           {"durationMs", 200000},
                {"positionMs", positionMs}, {"playing", isPlaying}, {"volume", 0.5}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        // A running session bus is used if the environment names one; otherwise the test starts
        // its own.
        if (address.isEmpty() || address == QLatin1String("disabled:")) {
            QString failure;
            bus = ChildServer::sessionBus(&failure);
            // A failure text beginning with "Needs" skips the tests; other failures to start the
            // bus count as errors.
            if (!bus && failure.startsWith("Needs"))
                QSKIP(qPrintable(failure));
            QVERIFY2(bus, qPrintable(failure));
            address = bus->address();
            // Must come before the rig attaches, since Qt looks up the session bus address when
            // that bus is first used.
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        }
        rig.attach(&window, "", true);
        QVERIFY2(bridge().mpris(), "the media controls are not on the bus");
        service = bridge().mpris()->serviceName();

        // A connection of its own makes the messages pass through the bus. On a shared connection
        // QtDBus could deliver them within the process, and nothing would be marshalled as it is
        // for a real panel.
        client = QDBusConnection::connectToBus(address, "mpris-client");
        QVERIFY(client.isConnected());
        // Listening starts before the first update, so the first test can tell that nothing was
        // announced since.
        QVERIFY(client.connect(service, kPath, kProperties, "PropertiesChanged", &listener,
                               SLOT(propertiesChanged(QDBusMessage))));
        QVERIFY(client.connect(service, kPath, kPlayer, "Seeked", &listener, SLOT(seeked(qlonglong))));
    }

    void cleanupTestCase()
    {
        // Removes the name from Qt's list of connections; the connection itself closes when the
        // last copy, the client member, is gone.
        QDBusConnection::disconnectFromBus("mpris-client");
    }

    // Clears the received calls and nothing else. The bridge's track and the listener's lists
    // carry over, so a test that counts signals clears those lists itself.
    void init()
    {
        received.clear();
    }

    // Has to stay the first test, because a single update would end the state it looks at.
    // "NoTrack" is the path MPRIS reserves for having no current track, and it must be sent as an
    // object path, not as a string.
    void stoppedWithNoTrackBeforeTheFirstUpdate()
    {
        QCOMPARE(property(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
        const QVariantMap meta = metadata();
        QCOMPARE(signatureOf(meta.value("mpris:trackid")), QStringLiteral("o"));
        QCOMPARE(meta.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        QVERIFY(listener.changes.isEmpty()); // attach publishes nothing
    }

    void whoThePlayerIs()
    {
        QCOMPARE(property(kRoot, "Identity").toString(), QStringLiteral("Calimora Music"));
        QCOMPARE(property(kRoot, "DesktopEntry").toString(), QStringLiteral("calimora-music"));
        QCOMPARE(property(kRoot, "CanQuit").toBool(), false);
        QCOMPARE(property(kRoot, "CanRaise").toBool(), true);
        QCOMPARE(property(kRoot, "HasTrackList").toBool(), false);
        QCOMPARE(signatureOf(property(kRoot, "SupportedUriSchemes")), QStringLiteral("as"));
        // No update has been made yet, so these show that the controls are offered even without a
        // track.
        for (const char *name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
            QVERIFY2(property(kPlayer, name).toBool(), name);
        // Lowest, highest and current rate are the same, which tells a panel that the speed cannot
        // be changed.
        for (const char *name : {"Rate", "MinimumRate", "MaximumRate"})
            QCOMPARE(property(kPlayer, name).toDouble(), 1.0);
    }

    void anUpdateIsPublishedWithMprisTypes()
    {
        listener.changes.clear();
        update(playing("Song", "Nara", 1000));
        QVERIFY(waitFor([&] { return listener.changes.size() == 1; }));
        const BusListener::Change change = listener.changes.first();
        QCOMPARE(change.interface, QString::fromLatin1(kPlayer));
        // One update gives one signal that names its changed properties together. Position is not
        // among them: MPRIS leaves it out of this signal, and panels ask for it.
        QCOMPARE(change.names, (QStringList{"Metadata", "PlaybackStatus", "Volume"}));
        QCOMPARE(change.values.value("PlaybackStatus").toString(), QStringLiteral("Playing"));

        QCOMPARE(property(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Playing"));
        QCOMPARE(signatureOf(property(kPlayer, "Position")), QStringLiteral("x"));
        // 1000 ms are 1000000 microseconds. The track is playing, but the rig's clock has not
        // moved, so the position can be compared exactly.
        QCOMPARE(property(kPlayer, "Position").toLongLong(), 1000000);
        QCOMPARE(property(kPlayer, "Volume").toDouble(), 0.5);
        const QVariantMap meta = metadata();
        QCOMPARE(signatureOf(meta.value("mpris:trackid")), QStringLiteral("o"));
        QVERIFY(meta.value("mpris:trackid").value<QDBusObjectPath>().path().startsWith("/org/calimora/track/"));
        QCOMPARE(signatureOf(meta.value("mpris:length")), QStringLiteral("x"));
        QCOMPARE(meta.value("mpris:length").toLongLong(), 200000000);
        QCOMPARE(signatureOf(meta.value("xesam:title")), QStringLiteral("s"));
        QCOMPARE(meta.value("xesam:title").toString(), QStringLiteral("Song"));
        QCOMPARE(signatureOf(meta.value("xesam:artist")), QStringLiteral("as"));
        QCOMPARE(meta.value("xesam:artist").toStringList(), QStringList{"Nara"});
        // The update's album is empty; the panel gets the product name instead.
        QCOMPARE(meta.value("xesam:album").toString(), QStringLiteral("Calimora Music"));
        QVERIFY(!meta.contains("mpris:artUrl"));

        // Without an artist the entry is still there and still a list of strings, but an empty
        // one, not a list holding one empty string.
        update(playing("Song", "", 1000));
        const QVariantMap noArtist = metadata();
        QCOMPARE(signatureOf(noArtist.value("xesam:artist")), QStringLiteral("as"));
        QCOMPARE(noArtist.value("xesam:artist").toStringList(), QStringList());

        update(playing(" \n ", "Nara", 1000)); // a blank title is the product's name here too
        QCOMPARE(metadata().value("xesam:title").toString(), QStringLiteral("Calimora Music"));
    }

    void oneSignalPerChangeAndNoneForARepeat()
    {
        update(playing("One", "Nara", 0));
        // The signal of this first update must be in before the lists are cleared, or it would be
        // counted against the repeat below.
        roundTrip();
        const QString firstTrack = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
        listener.changes.clear();
        listener.seeks.clear();

        update(playing("One", "Nara", 0)); // the same push again
        roundTrip();
        QCOMPARE(listener.changes.size(), 0);

        rig.clock->advance(1000); // one second of playing: no signal, no seek
        // Clock and position both move by one second, so the new position is where playback should
        // be anyway. The progress-only update after it does the same for the second second.
        update(playing("One", "Nara", 1000));
        QVariantMap progress = playing("One", "Nara", 2000);
        progress.insert("progressOnly", true);
        rig.clock->advance(1000);
        update(progress);
        roundTrip();
        QCOMPARE(listener.changes.size(), 0);
        QCOMPARE(listener.seeks.size(), 0);
        QCOMPARE(property(kPlayer, "Position").toLongLong(), 2000000);

        update(playing("One", "Nara", 2000, false)); // paused
        QVERIFY(waitFor([&] { return listener.changes.size() == 1; }));
        roundTrip();
        QCOMPARE(listener.changes.size(), 1);
        QCOMPARE(listener.changes.first().names, QStringList{"PlaybackStatus"});
        QCOMPARE(listener.changes.first().values.value("PlaybackStatus").toString(), QStringLiteral("Paused"));
        // Pausing does not start a new track, so its id stays; a panel would otherwise treat it as
        // a change of song.
        QCOMPARE(metadata().value("mpris:trackid").value<QDBusObjectPath>().path(), firstTrack);

        // The clock stands still and the track is paused, yet the position goes from 2000 to 90000
        // ms. That is a jump, so Seeked is sent with 90000000 microseconds, and no property change
        // goes with it.
        progress = playing("One", "Nara", 90000, false); // moved elsewhere by the app
        progress.insert("progressOnly", true);
        update(progress);
        QVERIFY(waitFor([&] { return listener.seeks.size() == 1; }));
        QCOMPARE(listener.seeks.first(), 90000000);
        roundTrip();
        QCOMPARE(listener.changes.size(), 1);

        update(playing("Two", "Nara", 0));
        QVERIFY(waitFor([&] { return listener.changes.size() == 2; }));
        const QString secondTrack = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
        QVERIFY(secondTrack != firstTrack);
        // The status is named as well because the track before was paused and this one plays. The
        // volume is still 0.5 and is left out.
        QCOMPARE(listener.changes.at(1).names, (QStringList{"Metadata", "PlaybackStatus"}));
    }

    void coverFileIsPublished()
    {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString file = home.filePath("cover.png");
        QVERIFY(image.save(file));
        QVariantMap map = playing("Covered", "Nara", 0);
        map.insert("artworkUrl", QUrl::fromLocalFile(file).toString());
        update(map);
        const QVariantMap meta = metadata();
        QCOMPARE(signatureOf(meta.value("mpris:artUrl")), QStringLiteral("s"));
        // A cover on disk is published under its own file address, unchanged.
        QCOMPARE(meta.value("mpris:artUrl").toString(), QUrl::fromLocalFile(file).toString());
    }

    void clearingShowsStoppedWithNoTrack()
    {
        update(playing("Three", "Nara", 0));
        roundTrip();
        listener.changes.clear();
        clear();
        QVERIFY(waitFor([&] { return listener.changes.size() == 1; }));
        QCOMPARE(property(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
        const QVariantMap meta = metadata();
        QCOMPARE(signatureOf(meta.value("mpris:trackid")), QStringLiteral("o"));
        QCOMPARE(meta.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        // The entries remain after clearing, with their proper types: the product name as title, a
        // list for the artist and a length of 0.
        QCOMPARE(meta.value("xesam:title").toString(), QStringLiteral("Calimora Music"));
        QCOMPARE(signatureOf(meta.value("xesam:artist")), QStringLiteral("as"));
        QCOMPARE(signatureOf(meta.value("mpris:length")), QStringLiteral("x"));
        QCOMPARE(meta.value("mpris:length").toLongLong(), 0);
        // Clearing what is already clear changes no property, so the count must stay at 1.
        clear();
        roundTrip();
        QCOMPARE(listener.changes.size(), 1);
    }

    // Play and Pause are passed on under their own names; they are not turned into playPause
    // according to the current state.
    void transportCommandsReachTheApp_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("method");
        QTest::newRow("Next") << "Next" << "next";
        QTest::newRow("Previous") << "Previous" << "previous";
        QTest::newRow("PlayPause") << "PlayPause" << "playPause";
        QTest::newRow("Play") << "Play" << "play";
        QTest::newRow("Pause") << "Pause" << "pause";
        QTest::newRow("Stop") << "Stop" << "stop";
    }

    void transportCommandsReachTheApp()
    {
        QFETCH(QString, command);
        QFETCH(QString, method);
        QCOMPARE(callPlayer(command).type(), QDBusMessage::ReplyMessage);
        // The bus reply can be back before the app has the call, since the bridge queues what it
        // sends.
        QVERIFY(waitFor([&] { return received.size() == 1; }));
        QCOMPARE(received.first().method, method);
        QVERIFY(!received.first().arguments.isValid());
    }

    void setPositionSeeksOnlyTheCurrentTrack()
    {
        update(playing("Four", "Nara", 5000));
        roundTrip();
        listener.seeks.clear();
        const QDBusObjectPath track = metadata().value("mpris:trackid").value<QDBusObjectPath>();

        // MPRIS sends the track id along so that a request meant for an earlier track does no
        // harm. An id that is not the current one is ignored.
        callPlayer("SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/calimora/track/999999")),
                                   QVariant::fromValue<qlonglong>(30000000)});
        roundTrip();
        QVERIFY(received.isEmpty());

        callPlayer("SetPosition", {QVariant::fromValue(track), QVariant::fromValue<qlonglong>(30123999)});
        QVERIFY(waitFor([&] { return received.size() == 1; }));
        QCOMPARE(received.first().method, QStringLiteral("seek"));
        // The app gets whole milliseconds, cut from 30123999 to 30123, while the bridge's position
        // and the Seeked signal keep the full microseconds.
        QCOMPARE(received.first().arguments.toMap().value("positionMs").toLongLong(), 30123);
        QCOMPARE(bridge().positionSec(), 30.123999);
        QVERIFY(waitFor([&] { return listener.seeks.size() == 1; }));
        QCOMPARE(listener.seeks.first(), 30123999);

        // 900 s lies beyond the track's 200 s. Such a request is dropped rather than limited to
        // the end, so no second call appears.
        callPlayer("SetPosition", {QVariant::fromValue(track), QVariant::fromValue<qlonglong>(900000000)}); // past the end
        roundTrip();
        QCOMPARE(received.size(), 1);
    }

    // The offset goes to the app as an offset, from -15000000 microseconds to -15000 ms, and is
    // not worked out into a position first.
    void seekMovesRelative()
    {
        callPlayer("Seek", {QVariant::fromValue<qlonglong>(-15000000)});
        QVERIFY(waitFor([&] { return received.size() == 1; }));
        QCOMPARE(received.first().method, QStringLiteral("seekRelative"));
        QCOMPARE(received.first().arguments.toMap().value("deltaMs").toLongLong(), -15000);
    }

    void settingTheVolumeSendsIt()
    {
        // Lets signals left over from the tests before arrive, so that the single change expected
        // below is the volume's.
        roundTrip();
        listener.changes.clear();
        QDBusMessage set = QDBusMessage::createMethodCall(service, kPath, kProperties, "Set");
        // Set expects its value inside a D-Bus variant; a bare double would give the call a
        // different signature.
        set << QString::fromLatin1(kPlayer) << QString("Volume") << QVariant::fromValue(QDBusVariant(0.25));
        QCOMPARE(send(set).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitFor([&] { return received.size() == 1; }));
        QCOMPARE(received.first().method, QStringLiteral("setVolume"));
        QCOMPARE(received.first().arguments.toMap().value("volume").toDouble(), 0.25);
        // The bridge takes the new volume itself, without waiting for the app to send it back, and
        // that is what triggers the signal to the panels.
        QCOMPARE(bridge().volume(), 0.25);
        QVERIFY(waitFor([&] { return listener.changes.size() == 1; }));
        QCOMPARE(listener.changes.first().names, QStringList{"Volume"});
    }

    void raiseShowsTheWindow()
    {
        // An earlier test may have left the window visible, and the check would then pass without
        // Raise doing anything.
        window.hide();
        QDBusMessage raise = QDBusMessage::createMethodCall(service, kPath, kRoot, "Raise");
        QCOMPARE(send(raise).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitFor([&] { return window.isVisible(); }));
    }
};

// The macro creates the application before the test object, which matters here because the object
// has a QMainWindow as a member.
QTEST_MAIN(MprisTest)
#include "test_mpris.moc"
