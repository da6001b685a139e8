// Audio-route handling on the fake audio session and the manual clock: the
// output list, the pauses on a lost route (the local player first), the
// switches and the remembered vehicles.
#include "domain/playback/mpv_audio_session.h"
#include "fake_audio_session.h"
#include "player_rig.h"
#include "scripted_media_engine.h"
#include "state/bluetooth_audio_state.h"
#include "state/local_player_state.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Keeps the order of the list, because the tests check the sorting as well as the contents.
QStringList names(const QList<AudioDevice> &devices)
{
    QStringList out;
    for (const AudioDevice &d : devices)
        out << d.name;
    return out;
}

// The data table carries these as int, and routeLoss casts them back.
enum class Event { lostOutputInUse, wirelessGone, interruptBegin, interruptEnd };
} // namespace

// Each test gets a fresh route over two players, local and cloud, and a fake session. The tests
// change the session's devices or interrupt it, let the work settle, and then look for "pause" in
// the logs of the two engines.
class AudioRouteTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerRig> rig;
    std::unique_ptr<LocalPlayerState> local;
    // Borrowed from the local player, and null until that player has needed an engine.
    ScriptedEngine *localEngine = nullptr;
    // Borrowed from the route, which owns the session. It is set when the factory runs, so tests
    // use it after bootstrap().
    FakeAudioSession *session = nullptr;
    std::unique_ptr<BluetoothAudioState> route;
    // Read when the factory runs, so a test sets it before making the route that should fail.
    bool sessionFails = false;

    void makeRoute()
    {
        // Assigning destroys the earlier route along with its session, so a test that calls this
        // again must not use the old session pointer.
        route = std::make_unique<BluetoothAudioState>(rig->player.get(), local.get(), [this]() -> std::unique_ptr<AudioSession> {
            if (sessionFails)
                throw StateError(QStringLiteral("libmpv is missing"));
            auto s = std::make_unique<FakeAudioSession>();
            session = s.get();
            // The microphone is there to be filtered out, and the headset is what the tests expect
            // as the active Bluetooth output.
            session->start({speakerDevice(), micDevice(), headsetDevice()}, headsetDevice().id);
            return s;
        });
    }
    template<typename T>
    void run(QCoro::Task<T> task)
    {
        // A failed QVERIFY returns from this helper alone. The test is marked as failed, but its
        // next lines still run.
        const auto outcome = rig->finish(std::move(task));
        QVERIFY(!outcome.error);
    }
    void settle()
    {
        // Work released by the manual clock may post events, and those may queue more work on the
        // clock, so the two are drained in turn. Twenty rounds is a fixed bound, with no waiting
        // on real time.
        for (int i = 0; i < 20; ++i) {
            rig->clock->flush();
            QCoreApplication::processEvents();
        }
    }
    void playLocal()
    {
        // The scripted engine stands in for real playback, so the test needs no file at this path.
        run(local->playFiles({LocalMediaItem::fromPath(QStringLiteral("/music/a.flac"))}, 0));
        QVERIFY(local->playing());
        // Drops the calls made while opening, so a "pause" found later belongs to the event under
        // test.
        localEngine->calls.clear();
    }
    void playCloud()
    {
        // Puts the cloud engine straight into the playing state without opening a track. The log
        // is cleared afterwards for the same reason as in playLocal().
        rig->engine->setState(AudioEngine::ProcessingState::ready);
        rig->engine->setPlayingFlag(true);
        QVERIFY(rig->player->playing());
        rig->engine->clearLog();
    }

private Q_SLOTS:
    void init()
    {
        PlayerRig::Options options;
        options.backend = false;
        rig = std::make_unique<PlayerRig>(options);
        local = std::make_unique<LocalPlayerState>();
        local->setEngineFactory([this]() {
            auto e = std::make_unique<ScriptedEngine>();
            localEngine = e.get();
            return e;
        });
        // The engine of the previous test is gone with its player. Null keeps routeLoss from
        // reading it in rows where the local player makes no engine.
        localEngine = nullptr;
        // sessionUnavailable leaves this on, so it is reset before the next route is made.
        sessionFails = false;
        session = nullptr;
        makeRoute();
    }
    void cleanup()
    {
        // The route holds plain pointers to both players, so it is destroyed before them.
        route.reset();
        local.reset();
        rig.reset();
    }

    void bootstrapListsOutputsSorted()
    {
        QSignalSpy notified(route.get(), &Observable::changed);
        run(route->bootstrap());
        QCOMPARE(names(route->devices()), (QStringList{"Built-in Audio", "WH-1000"})); // the microphone is no output
        QCOMPARE(route->status(), std::optional<QString>("No Bluetooth audio output"));
        QVERIFY(route->activeBluetooth());
        QCOMPARE(route->activeBluetooth()->name, QStringLiteral("WH-1000"));
        QVERIFY(notified.count() >= 1);

        run(route->bootstrap()); // runs once
        // The second bootstrap neither configures the session nor asks for the devices again.
        QCOMPARE(session->configures, 1);
        QCOMPARE(session->queries, 1);
    }

    void deviceChangesAreReported()
    {
        run(route->bootstrap());
        QSignalSpy notified(route.get(), &Observable::changed);
        session->change({speakerDevice(), headsetDevice(), carDevice()}, headsetDevice().id);
        settle();
        // The headset was handed over before the car, so this order shows that the list is sorted
        // by name.
        QCOMPARE(names(route->devices()), (QStringList{"Built-in Audio", "Golf", "WH-1000"}));
        QVERIFY(notified.count() >= 1);
        QCOMPARE(route->status(), std::optional<QString>("No Bluetooth audio output")); // nothing was lost

        // A failing query keeps the list silently.
        session->failDevices = true;
        notified.clear();
        run(route->refreshDevices());
        // The three devices from the change above are kept, and no notification goes out because
        // nothing visible changed.
        QCOMPARE(route->devices().size(), 3);
        QCOMPARE(notified.count(), 0);
    }

    // The columns give the event, the switch and who is playing, then who must have been paused
    // and the status text. When both play, just the local player is expected to pause.
    void routeLoss_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<bool>("pauseOnDisconnect");
        QTest::addColumn<bool>("localPlays");
        QTest::addColumn<bool>("cloudPlays");
        QTest::addColumn<bool>("localPaused");
        QTest::addColumn<bool>("cloudPaused");
        QTest::addColumn<QString>("status");
        const int lost = int(Event::lostOutputInUse), gone = int(Event::wirelessGone);
        const int begin = int(Event::interruptBegin), end = int(Event::interruptEnd);
        const QString noisy = "Audio route became noisy", none = "No Bluetooth audio output";
        // Only the wired speaker goes: noisy. The headset goes: the disconnect names it.
        QTest::newRow("speaker in use lost, both play") << lost << true << true << true << true << false << noisy;
        QTest::newRow("speaker in use lost, cloud plays") << lost << true << false << true << false << true << noisy;
        QTest::newRow("speaker in use lost, nothing plays") << lost << true << false << false << false << false << noisy;
        // With the switch off, a lost output neither pauses a player nor touches the status.
        QTest::newRow("speaker in use lost, switch off") << lost << false << true << true << false << false << none;
        QTest::newRow("headset gone, local plays") << gone << true << true << false << true << false << "Disconnected · WH-1000";
        QTest::newRow("headset gone, switch off") << gone << false << false << true << false << false << none;
        // An interruption is not a disconnect, so it pauses even with the switch off.
        QTest::newRow("interruption, switch off") << begin << false << true << true << true << false << "Audio interrupted";
        QTest::newRow("interruption end, cloud plays") << end << true << false << true << false << true << "Audio interrupted";
        QTest::newRow("interruption, nothing plays") << begin << true << false << false << false << false << "Audio interrupted";
    }
    void routeLoss()
    {
        QFETCH(int, event);
        QFETCH(bool, pauseOnDisconnect);
        QFETCH(bool, localPlays);
        QFETCH(bool, cloudPlays);
        QFETCH(bool, localPaused);
        QFETCH(bool, cloudPaused);
        QFETCH(QString, status);

        run(route->bootstrap());
        run(route->setPauseOnDisconnect(pauseOnDisconnect));
        if (localPlays)
            playLocal();
        if (cloudPlays)
            playCloud();

        switch (Event(event)) {
        case Event::lostOutputInUse:
            // The session starts on the headset, so the speaker is first made the output in use.
            // The headset stays in the new list, no wireless device is missing, and the loss is
            // reported as noisy and not as a disconnect.
            session->inUse = speakerDevice().id;
            session->change({headsetDevice()}, headsetDevice().id);
            break;
        case Event::wirelessGone:
            session->change({speakerDevice()}, speakerDevice().id);
            break;
        case Event::interruptBegin:
        case Event::interruptEnd:
            session->interrupt(Event(event) == Event::interruptBegin);
            break;
        }
        settle();

        QCOMPARE(route->status(), std::optional<QString>(status));
        // The null check covers the rows without local playback, where no engine may have been
        // made.
        QCOMPARE(localEngine && localEngine->calls.contains("pause"), localPaused);
        QCOMPARE(rig->engine->ops().contains("pause"), cloudPaused);
        if (localPaused)
            QVERIFY(!local->playing());
        if (cloudPaused)
            QVERIFY(!rig->player->playing());
        // The route remembers playback only if it paused something itself: with the switch off and
        // both players running, this stays false.
        QCOMPARE(route->wasPlaying(), localPaused || cloudPaused);
    }

    void sessionUnavailable()
    {
        // Both values are stored before the route is made, to show that a session that fails to
        // start does not keep bootstrap() from loading them.
        Preferences::instance().setBool(BluetoothAudioState::kPauseOnDisconnectKey, false);
        Preferences::instance().setString(BluetoothAudioState::kKnownVehiclesKey, R"([{"id":"c1","name":"Golf","type":"car"}])");
        sessionFails = true;
        makeRoute();
        QSignalSpy notified(route.get(), &Observable::changed);
        run(route->bootstrap());
        // "Bad state: " comes from the text form of StateError, and the rest is the message thrown
        // by the factory.
        QCOMPARE(route->status(), std::optional<QString>("Audio session unavailable: Bad state: libmpv is missing"));
        QVERIFY(!route->pauseOnDisconnect());
        QCOMPARE(route->knownVehicles().size(), 1);
        QCOMPARE(notified.count(), 1);
        QVERIFY(route->devices().isEmpty());
    }

    void switchesArePersisted()
    {
        run(route->bootstrap());
        QVERIFY(route->pauseOnDisconnect());
        QVERIFY(route->resumeOnConnect());
        QSignalSpy notified(route.get(), &Observable::changed);
        run(route->setPauseOnDisconnect(false));
        run(route->setResumeOnConnect(false));
        QCOMPARE(notified.count(), 2);
        QCOMPARE(Preferences::instance().getBool(BluetoothAudioState::kPauseOnDisconnectKey), std::optional<bool>(false));
        QCOMPARE(Preferences::instance().getBool(BluetoothAudioState::kResumeOnConnectKey), std::optional<bool>(false));
        // A second route over the same preferences plays the part of a restart.
        makeRoute();
        run(route->bootstrap());
        QVERIFY(!route->pauseOnDisconnect());
        QVERIFY(!route->resumeOnConnect());
    }

    void vehiclesDecode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // id|name|type;...
        // The number 5 becomes the text "5", a missing name becomes "Vehicle", and a missing type
        // or id stays empty. The bare 3 is no object and is dropped, so three entries give two
        // vehicles.
        QTest::newRow("mixed") << R"([{"id":5},3,{"name":"Golf","type":"car"}])" << "5|Vehicle|;|Golf|car";
        QTest::newRow("not json") << "{oops" << "";
        // Valid JSON is not enough: an object at the top level gives no vehicles, even though it
        // looks like one.
        QTest::newRow("not an array") << R"({"id":"a"})" << "";
        QTest::newRow("empty") << "" << "";
    }
    void vehiclesDecode()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        Preferences::instance().setString(BluetoothAudioState::kKnownVehiclesKey, stored);
        run(route->bootstrap());
        QStringList got;
        for (const KnownVehicle &v : route->knownVehicles())
            got << v.id + "|" + v.name + "|" + v.type;
        QCOMPARE(got.join(';'), expected);
        // Damaged vehicle data is dropped without a word in the status.
        QCOMPARE(route->status(), std::optional<QString>("No Bluetooth audio output"));
    }

    void removingVehicles()
    {
        // Two entries share the id "a", so removing that id has to take both: three vehicles
        // become one, and Polo is left.
        Preferences::instance().setString(BluetoothAudioState::kKnownVehiclesKey,
                                          R"([{"id":"a","name":"Golf","type":"car"},{"id":"b","name":"Polo","type":"car"},{"id":"a","name":"Golf 2","type":"car"}])");
        run(route->bootstrap());
        QSignalSpy notified(route.get(), &Observable::changed);
        run(route->removeVehicle(QStringLiteral("zz"))); // unknown: stored again, notified
        QCOMPARE(route->knownVehicles().size(), 3);
        QCOMPARE(notified.count(), 1);
        run(route->removeVehicle(QStringLiteral("a")));
        QCOMPARE(route->knownVehicles().size(), 1);
        // Decodes what was written back, so the stored list and the one in memory are known to
        // agree.
        QCOMPARE(KnownVehicle::decodeList(Preferences::instance().getString(BluetoothAudioState::kKnownVehiclesKey, {})),
                 route->knownVehicles());
        QCOMPARE(route->knownVehicles().first().name, QStringLiteral("Polo"));
    }

    void disposeStopsListening()
    {
        run(route->bootstrap());
        playCloud();
        route->dispose();
        // The test relies on the session object outliving dispose(). The event is still sent, but
        // the route must no longer react to it.
        session->interrupt(true);
        settle();
        QVERIFY(!rig->engine->ops().contains("pause"));
        QCOMPARE(route->status(), std::optional<QString>("No Bluetooth audio output"));
    }

    void mpvDeviceListIsRead()
    {
        const QVariantList list{
            QVariantMap{{"name", "auto"}, {"description", "Autoselect device"}},
            QVariantMap{{"name", "pulse/alsa_output.pci.analog-stereo"}, {"description", "Built-in Audio"}},
            QVariantMap{{"name", "pipewire/bluez_output.AA_BB.1"}, {"description", "WH-1000"}},
            QVariantMap{{"name", "alsa/default"}},
        };
        // Four entries give three devices because "auto" is dropped. The bluez name marks a
        // wireless output, and the entry without a description falls back to its name.
        const QList<AudioDevice> devices = MpvAudioSession::parse(list);
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices[0].type, QStringLiteral("wired"));
        QVERIFY(isWirelessOutput(devices[1]));
        QCOMPARE(devices[2].name, QStringLiteral("alsa/default"));
        QVERIFY(!isWirelessOutput(devices[2]));
    }

    void desktopSessionAnswers()
    {
        // Whatever the machine's sound server (or none), listing never fails
        // and gives outputs only, without mpv's "auto" entry.
        std::unique_ptr<MpvAudioSession> desktop;
        // Creating the session throws where it cannot be set up on this machine, and the test is
        // then skipped, not failed.
        try {
            desktop = std::make_unique<MpvAudioSession>();
        } catch (const AppError &e) {
            QSKIP(qPrintable(e.toString()));
        }
        run(desktop->configureForMusic());
        const auto outcome = rig->finish(desktop->devices());
        QVERIFY(!outcome.error);
        // An empty list passes too, since a machine without a sound server may have no outputs.
        for (const AudioDevice &d : *outcome.value) {
            QVERIFY(d.isOutput);
            QVERIFY(d.id != QLatin1String("auto"));
        }
    }
};

QTEST_GUILESS_MAIN(AudioRouteTest)
#include "test_audio_route.moc"
