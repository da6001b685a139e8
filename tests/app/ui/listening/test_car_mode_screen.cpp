// The car mode page on the fake backend, the scripted players, a fake audio
// session and the live session's real socket: the big buttons as leader and
// as follower, the voice butler's intents and failures, overlapping commands,
// and the audio-route card.
#include "../player_ui_fixture.h"
#include "fake_audio_session.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/auth_state.h"
#include "state/bluetooth_audio_state.h"
#include "state/session_state.h"
#include "ui/kit/plain_label.h"
#include "ui/listening/car_mode_screen.h"
#include "ui/player/pending_page.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QtTest>

namespace {
QString compact(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

const QString kParse = QStringLiteral("/api/ai/assistant/parse");

// Builds n outputs with ids pulse/out.0, pulse/out.1 and so on, so each one is distinct. An n of 0
// gives an empty list.
QList<AudioDevice> manyOutputs(int n)
{
    QList<AudioDevice> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("pulse/out.%1").arg(i), QStringLiteral("Output %1").arg(i), false, true, QStringLiteral("wired")});
    return out;
}
} // namespace

// Each test prepares its data first (a queue, a joined session, stored preferences, other start
// devices), then calls open(), and then drives the page by clicks, keys or runButler. The
// backend's answers are scripted through the fixture's server, and results are read from the page,
// the player, the engine log or the socket frames. Qt Test uses one object for all test functions,
// so members that a test changes must be put back in cleanup().
class CarModeScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    std::unique_ptr<AuthState> auth;
    std::unique_ptr<SessionState> session;
    std::unique_ptr<BluetoothAudioState> route;
    FakeAudioSession *audio = nullptr;
    // Read by the session factory in init() at the moment it runs, so a test that wants other
    // devices assigns this before open().
    QList<AudioDevice> startDevices{speakerDevice(), micDevice(), headsetDevice()};
    // A QPointer turns null when the page is destroyed, which lets tests that leave the page ask
    // whether it still exists.
    QPointer<CarModeScreen> screen;

    // Socket traffic is real: generous waits that end early when all is well.
    template<typename F>
    bool until(F done)
    {
        return f.until(done, 30000);
    }

    QAbstractButton *button(const char *name) { return screen->findChild<QAbstractButton *>(QString::fromLatin1(name)); }
    QLineEdit *field() { return screen->findChild<QLineEdit *>(QStringLiteral("carCommand")); }
    // Text frames the server received on the first socket. The list is empty until a socket
    // exists, so a test may poll it at any time.
    QStringList frames() const { return f.server->socketCount() ? f.server->socketMessages(0) : QStringList(); }

    // Bootstraps the route state before the page is built, so the page starts from known devices
    // and vehicles. The push is started without waiting for its result, and the last check proves
    // the page really is on top.
    void open()
    {
        QVERIFY(f.finish(route->bootstrap()));
        screen = new CarModeScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
        QCOMPARE(f.nav->currentPage(), screen.data());
    }

    // Signed in, the session's socket open, `leader` named as the leader.
    void joinSession(const QString &leader)
    {
        f.api->setToken(QStringLiteral("secret"));
        QVERIFY(f.finish(session->bootstrap()));
        QVERIFY(until([&]() { return f.server->socketCount() == 1; }));
        // An empty leader stands for this device, so joinSession(QString()) expects isLeader to
        // become true, while joinSession("dv-desk") expects false because the id differs from our
        // own.
        const QString id = leader.isEmpty() ? session->deviceId() : leader;
        f.server->sendToSocket(0, compact(QJsonObject{{"type", "devices"}, {"state", QJsonObject{{"leader_device_id", id}}}}));
        // Waits for the expected role and also for applying() to end, so a test doesn't act while
        // the devices message is still being worked through.
        QVERIFY(until([&]() { return session->isLeader == (id == session->deviceId()) && !session->applying(); }));
        f.settle();
    }

    // Scripts the answer to the parse request. It has to be in place before the command is sent,
    // and delayMs holds the answer back so a test can act while the request is pending.
    void reply(const QJsonObject &body, int delayMs = 0)
    {
        FakeResponse r = FakeResponse::json(body);
        r.delayMs = delayMs;
        f.server->on("POST", kParse, r);
    }

    // Runs one command to its end.
    void command(const QString &text)
    {
        // Drives the command until it has finished, unlike the tests that use fireAndForget to
        // look at the page halfway. The page must already be open, since screen is used directly.
        QVERIFY(f.finish(screen->runButler(text)));
        f.settle();
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        f.server->acceptWebSockets();
        auth = std::make_unique<AuthState>(f.api.get());
        session = std::make_unique<SessionState>(f.api.get(), f.player.get(), auth.get());
        // The factory captures this and reads startDevices when called, not here, so the list can
        // still change after init().
        route = std::make_unique<BluetoothAudioState>(f.player.get(), f.local.get(), [this]() -> std::unique_ptr<AudioSession> {
            auto s = std::make_unique<FakeAudioSession>();
            // Keeps a plain pointer before the return hands ownership to the caller. The pointer
            // does not keep the session alive.
            audio = s.get();
            // The last device's id is passed along with the list. The empty case is handled apart
            // because last() must not be called on an empty list.
            audio->start(startDevices, startDevices.isEmpty() ? QString() : startDevices.last().id);
            return s;
        });
        // The scope is given plain pointers. Ownership stays with the unique_ptr members, so these
        // objects must outlive the pages that look them up.
        f.scope->provide<AuthState>(auth.get());
        f.scope->provide<SessionState>(session.get());
        f.scope->provide<BluetoothAudioState>(route.get());
        // The hooks are static and shared by every test in the process, so they are emptied both
        // before and after each one.
        CarModeScreen::hooks() = {};
    }

    // Takes things down in reverse order of dependence. The navigator goes first, then pending
    // work settles while the states still exist, then the states go before the fixture's api and
    // player they were built on. The session holds a pointer to auth, so it is reset before it.
    void cleanup()
    {
        f.nav.reset();
        f.settle();
        CarModeScreen::hooks() = {};
        route.reset();
        session.reset();
        auth.reset();
        f.tearDown();
        startDevices = {speakerDevice(), micDevice(), headsetDevice()};
    }

    void noTrackAndThePlayingTrack()
    {
        // The page opens before anything is queued, so the second half also proves that it follows
        // the player without being rebuilt.
        open();
        QCOMPARE(screen->trackText(), "No track");
        QCOMPARE(button("carToggle")->text(), "Play");
        QVERIFY(f.playQueue({1, 2}));
        f.settle();
        QCOMPARE(screen->trackText(), "Track 1\nArtist 1");
        QCOMPARE(button("carToggle")->text(), "Pause");
    }

    void followerSendsRemoteCommands()
    {
        QVERIFY(f.playQueue({1, 2}));
        QVERIFY(f.player->wantPlaying());
        joinSession(QStringLiteral("dv-desk"));
        open();
        // Taken once the page is open, so the comparison at the end covers just the three presses:
        // a follower must leave its own engine alone.
        const QStringList engineOps = f.engine->ops();

        button("carNext")->click();
        QVERIFY(until([&]() { return frames().size() == 1; }));
        QCOMPARE(frames().at(0), "{\"type\":\"skip\"}");
        // This button sends the same frame as carNext, so only the growing frame count tells the
        // two presses apart.
        button("carSkipVibe")->click();
        QVERIFY(until([&]() { return frames().size() == 2; }));
        QCOMPARE(frames().at(1), "{\"type\":\"skip\"}");
        button("carToggle")->click();
        QVERIFY(until([&]() { return frames().size() == 3; }));
        QCOMPARE(frames().at(2), "{\"type\":\"pause\"}"); // the local play intent is on
        f.settle();
        QVERIFY(f.player->wantPlaying());
        QCOMPARE(f.player->nowPlaying()->track.id, 1);
        QCOMPARE(f.engine->ops(), engineOps);
    }

    void leaderTogglesThenPublishesOnce()
    {
        QVERIFY(f.playQueue({1, 2}));
        joinSession(QString());
        open();
        // Start of the window in which a publish can't be the periodic one. The loop below keeps
        // the manual clock inside it.
        const qint64 startedAt = f.clock->nowMs();
        // From the keyboard: Tab reaches the big button, Enter presses it.
        button("carSkipVibe")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("carToggle"));
        QTest::keyClick(button("carToggle"), Qt::Key_Return);
        // Each poll moves the clock on by 100 ms, but never as far as the publish interval. With
        // an interval of 1000 ms, for example, it would stop at 900. A frame that arrives must
        // therefore come from the key press.
        QVERIFY(until([&]() {
            if (f.clock->nowMs() + 100 - startedAt < SessionState::kPublishIntervalMs)
                f.clock->advance(100);
            return !f.player->wantPlaying() && !frames().isEmpty();
        }));
        QVERIFY(f.clock->nowMs() - startedAt < SessionState::kPublishIntervalMs); // not the periodic one
        // The condition is never true, so this waits out its full limit and gives a second,
        // unwanted frame time to arrive before the count is checked.
        f.until([] { return false; }, 200);
        QCOMPARE(frames().size(), 1);
        const QJsonObject publish = QJsonDocument::fromJson(frames().at(0).toUtf8()).object();
        QCOMPARE(publish.value("type").toString(), "publish");
        QCOMPARE(publish.value("is_playing").toBool(), false);
        f.settle();
        QCOMPARE(button("carToggle")->text(), "Play");

        // The leader's skip moves the local player.
        button("carNext")->click();
        // The clock may run freely here, because frames are no longer counted.
        QVERIFY(until([&]() {
            f.clock->advance(100);
            return f.player->nowPlaying() && f.player->nowPlaying()->track.id == 2;
        }));
    }

    void blankCommandSendsNothing()
    {
        open();
        // Spaces and a tab, so the text isn't empty but trims to nothing. Both ways of sending it,
        // Return and the button, are tried.
        field()->setText(QStringLiteral("   \t "));
        QTest::keyClick(field(), Qt::Key_Return);
        button("carButler")->click();
        f.settle();
        QVERIFY(!screen->busy());
        QCOMPARE(f.server->count("POST", kParse), 0);
        // No value means that no command has answered, which differs from an answer with an empty
        // line.
        QCOMPARE(screen->reply(), std::nullopt);
        QCOMPARE(button("carButler")->text(), "Voice butler");
    }

    void fieldCommandIsSentTrimmed()
    {
        open();
        reply(QJsonObject{{"intent", "unknown"}, {"reply", "Not sure what you mean."}});
        field()->setText(QStringLiteral("  sing me a song  "));
        QTest::keyClick(field(), Qt::Key_Return);
        // The key press starts the command without giving the test anything to wait on, so the
        // reply's arrival marks its end.
        QVERIFY(until([&]() { return screen->reply().has_value(); }));
        QCOMPARE(*screen->reply(), "Not sure what you mean.");
        const QList<RecordedRequest> sent = f.server->requests("POST", kParse);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).json().toObject().value("text").toString(), "sing me a song");
        QCOMPARE(field()->text(), "  sing me a song  "); // the field is kept
        QVERIFY(f.player->queue().isEmpty());
    }

    // The intent names a wanted state, not a key press. If pause were carried out as a plain
    // toggle, the paused player would start again, and both wantPlaying() and the engine log would
    // show it.
    void pauseIntentWhilePausedTogglesNothing()
    {
        QVERIFY(f.playQueue({1}));
        QVERIFY(f.finish(f.player->toggle(), 100));
        QVERIFY(!f.player->wantPlaying());
        open();
        const QStringList engineOps = f.engine->ops();
        reply(QJsonObject{{"intent", "pause"}, {"reply", "Already quiet."}});
        command(QStringLiteral("pause"));
        QVERIFY(!f.player->wantPlaying());
        QCOMPARE(f.engine->ops(), engineOps);
        QCOMPARE(screen->reply(), std::optional<QString>("Already quiet."));
        QVERIFY(!screen->busy());
    }

    void ecoChipTurnsEcoOn()
    {
        open();
        // Eco turns on because of the intent in this answer. The chip itself only sends the fixed
        // text "eco mode".
        reply(QJsonObject{{"intent", "eco_on"}, {"reply", "Eco mode is on."}});
        QVERIFY(!f.eco->enabled());
        button("carChipEco")->click();
        QVERIFY(until([&]() { return screen->reply().has_value(); }));
        QVERIFY(f.eco->enabled());
        QCOMPARE(f.server->requests("POST", kParse).at(0).json().toObject().value("text").toString(), "eco mode");
    }

    void showDnaOpensThePageAndPlaysNothing_data()
    {
        QTest::addColumn<bool>("hooked");
        QTest::newRow("placeholder") << false;
        QTest::newRow("hooked") << true;
    }
    void showDnaOpensThePageAndPlaysNothing()
    {
        QFETCH(bool, hooked);
        QPointer<QWidget> dna;
        if (hooked) {
            // The hook refers to the local dna, so it must not be called after this test has
            // returned. cleanup() empties the hooks.
            CarModeScreen::hooks().openMusicDna = [&dna]() -> QWidget * {
                dna = new QWidget();
                dna->setObjectName(QStringLiteral("dna"));
                return dna;
            };
        }
        open();
        // Tracks are included on purpose: for this intent they must be ignored, although an
        // unknown intent with tracks plays them.
        reply(QJsonObject{{"intent", "show_dna"}, {"reply", "Your DNA."}, {"tracks", QJsonArray{trackJson(5), trackJson(6)}}});
        command(QStringLiteral("show my dna"));
        if (hooked) {
            QVERIFY(dna);
            QCOMPARE(f.nav->currentPage(), dna.data());
        } else {
            auto *page = qobject_cast<PendingPage *>(f.nav->currentPage());
            QVERIFY(page);
            QCOMPARE(page->title(), "Music DNA");
        }
        QVERIFY(f.player->queue().isEmpty());
        QVERIFY(!f.player->nowPlaying());
        QCOMPARE(screen->reply(), std::optional<QString>("Your DNA."));
    }

    void unknownIntentWithTracksPlaysTheMix()
    {
        open();
        // An intent the page doesn't know still plays when tracks come with it. The string between
        // the two tracks is dropped without spoiling the rest, so the queue becomes 5, 6.
        reply(QJsonObject{{"intent", "whatever"},
                          {"reply", "Here you go."},
                          {"tracks", QJsonArray{trackJson(5), QStringLiteral("not a track"), trackJson(6)}}});
        command(QStringLiteral("surprise me"));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{5, 6}));
        QCOMPARE(f.player->queueLabel(), "Nelo mix");
        QCOMPARE(f.player->nowPlaying()->track.id, 5);
        QCOMPARE(screen->reply(), std::optional<QString>("Here you go."));
        QVERIFY(f.playsFinish(1));
    }

    void repliesReadWhole_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("skipped");
        // "tracks" not a list: nothing is carried out, the error is shown.
        QTest::newRow("tracks not a list") << QByteArray(R"({"intent":"skip","reply":"ok","tracks":"lots"})")
                                           << QStringLiteral("TypeError: \"tracks\" in the assistant's reply is not a list") << false;
        QTest::newRow("not a map") << QByteArray(R"(["skip"])")
                                   << QStringLiteral("TypeError: The assistant's reply is not a map") << false;
        // Missing fields: the intent is "unknown", the reply an empty line.
        QTest::newRow("empty map") << QByteArray("{}") << QString() << false;
        // A null "tracks" counts as no tracks, so the skip goes ahead, whereas the string in the
        // first row stops it.
        QTest::newRow("skip") << QByteArray(R"({"intent":"skip","reply":"Next!","tracks":null})") << QStringLiteral("Next!") << true;
    }
    void repliesReadWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        QFETCH(bool, skipped);
        // Two tracks make a skip visible: the current id goes from 1 to 2 if it is carried out and
        // stays 1 if not.
        QVERIFY(f.playQueue({1, 2}));
        open();
        // The body is sent as raw text so that a row can hold JSON that is not a map.
        f.server->on("POST", kParse, FakeResponse::text(body, 200, "application/json"));
        command(QStringLiteral("skip"));
        QVERIFY(screen->reply().has_value());
        QCOMPARE(*screen->reply(), shown);
        // The track change may come after the command has ended, so it is waited for.
        if (skipped)
            QVERIFY(until([&]() { return f.player->nowPlaying()->track.id == 2; }));
        else
            QCOMPARE(f.player->nowPlaying()->track.id, 1);
        QVERIFY(!screen->busy());
    }

    void backendFailureShowsTheError()
    {
        open();
        f.server->on("POST", kParse, FakeResponse::json(QJsonObject{{"detail", "assistant asleep"}}, 400));
        command(QStringLiteral("play something chill"));
        QVERIFY(screen->reply().has_value());
        // Only the backend's detail is looked for, so the wording around it may change.
        QVERIFY2(screen->reply()->contains(QStringLiteral("assistant asleep")), qPrintable(*screen->reply()));
        QVERIFY(!screen->busy());
        QCOMPARE(button("carButler")->text(), "Voice butler");
        QVERIFY(button("carButler")->isEnabled());
    }

    void overlappingCommandsKeepBusyUntilBothEnd_data()
    {
        QTest::addColumn<int>("firstDelay");
        QTest::addColumn<int>("secondDelay");
        QTest::newRow("first ends first") << 100 << 600;
        QTest::newRow("second ends first") << 600 << 100;
    }
    void overlappingCommandsKeepBusyUntilBothEnd()
    {
        QFETCH(int, firstDelay);
        QFETCH(int, secondDelay);
        open();
        // One handler serves both requests and picks answer and delay by the text. The delays are
        // captured by value because the server keeps the handler.
        f.server->on("POST", kParse, [=](const RecordedRequest &request) {
            const bool first = request.json().toObject().value("text").toString() == QLatin1String("first");
            FakeResponse r = FakeResponse::json(QJsonObject{{"intent", "unknown"}, {"reply", first ? "one" : "two"}});
            r.delayMs = first ? firstDelay : secondDelay;
            return r;
        });
        fireAndForget(screen->runButler(QStringLiteral("first")));
        // Checked with no wait in between: busy must be set before runButler first gives control
        // back.
        QVERIFY(screen->busy());
        QCOMPARE(button("carButler")->text(), "Listening…");
        QVERIFY(!button("carButler")->isEnabled());
        QVERIFY(button("carChipChill")->isEnabled()); // chips stay usable while busy
        fireAndForget(screen->runButler(QStringLiteral("second")));
        QVERIFY(screen->busy());

        // With delays 100 and 600, "one" shows first and "two" replaces it. With 600 and 100 it is
        // the other way round, so the last command to finish owns the reply, not the last one
        // started.
        const QString early = firstDelay < secondDelay ? QStringLiteral("one") : QStringLiteral("two");
        const QString late = firstDelay < secondDelay ? QStringLiteral("two") : QStringLiteral("one");
        QVERIFY(until([&]() { return screen->reply().has_value(); }));
        QCOMPARE(*screen->reply(), early);
        // One command is still running. A plain flag cleared by the first to end would fail here,
        // so busy has to account for both.
        QVERIFY(screen->busy());
        QCOMPARE(button("carButler")->text(), "Listening…");
        QVERIFY(until([&]() { return !screen->busy(); }));
        QCOMPARE(*screen->reply(), late);
        QCOMPARE(button("carButler")->text(), "Voice butler");
        QVERIFY(button("carButler")->isEnabled());
    }

    void closingWhileACommandRunsIsSafe()
    {
        QVERIFY(f.playQueue({1, 2}));
        open();
        // The delay keeps the request pending while Escape closes the page.
        reply(QJsonObject{{"intent", "skip"}, {"reply", "Next!"}}, 200);
        fireAndForget(screen->runButler(QStringLiteral("skip")));
        QTest::keyClick(screen, Qt::Key_Escape);
        f.settle();
        // Either the page is already destroyed, or it exists but is no longer on top. Both count
        // as closed.
        QVERIFY(!screen || f.nav->currentPage() != screen.data());
        // The command still reaches the player; nothing touches the gone page.
        QVERIFY(until([&]() { return f.player->nowPlaying()->track.id == 2; }));
        f.settle();
    }

    void vehiclesListAndDelete()
    {
        // Stored before open(), whose route bootstrap loads the list.
        Preferences::instance().setString(BluetoothAudioState::kKnownVehiclesKey,
                                          R"([{"id":"c1","name":"Golf","type":"car"},{"id":"c2","name":"Kia Niro","type":"suv"}])");
        open();
        QCOMPARE(screen->vehicleRowsShown(), 2);
        auto names = [&]() {
            QStringList out;
            for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("carVehicleRow"))) {
                // Rows of deleted vehicles may stay in the widget tree, hidden, so only visible
                // ones are listed. isVisibleTo judges this relative to the page, whether or not
                // the window itself is showing.
                if (row->isVisibleTo(screen))
                    out << row->findChild<PlainLabel *>(QStringLiteral("carVehicleName"))->text() + QLatin1Char('/')
                               + row->findChild<PlainLabel *>(QStringLiteral("carVehicleType"))->text();
            }
            return out;
        };
        QCOMPARE(names(), (QStringList{"Golf/car", "Kia Niro/suv"}));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("carVehiclesHeading"))->isVisibleTo(screen));

        // Found once and used for both deletions, so the first row's button must survive the first
        // one.
        const QList<QAbstractButton *> deletes = screen->findChildren<QAbstractButton *>(QStringLiteral("carVehicleDelete"));
        QCOMPARE(deletes.size(), 2);
        deletes.at(0)->click();
        QVERIFY(until([&]() { return route->knownVehicles().size() == 1; }));
        f.settle();
        QCOMPARE(route->knownVehicles().at(0).id, "c2");
        QCOMPARE(screen->vehicleRowsShown(), 1);
        QCOMPARE(names(), QStringList{"Kia Niro/suv"});

        // The same button as before, now standing for another vehicle: after "c1" is gone the
        // first row shows "c2", and the click must delete that one, not the id the row began with.
        deletes.at(0)->click();
        QVERIFY(until([&]() { return route->knownVehicles().isEmpty(); }));
        f.settle();
        QCOMPARE(screen->vehicleRowsShown(), 0);
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("carVehiclesHeading"))->isVisibleTo(screen));
    }

    void routeCardShowsSwitchesAndTheFirstOutputs()
    {
        // Eight outputs against the six rows expected below, so the list is cut short.
        startDevices = manyOutputs(8);
        open();
        QCOMPARE(screen->outputRowsShown(), 6);
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("carOutputsHeading"))->isVisibleTo(screen));
        QVERIFY(route->status().has_value());
        QCOMPARE(screen->findChild<PlainLabel *>(QStringLiteral("carRouteStatus"))->text(), *route->status());

        auto *pause = button("carPauseSwitch");
        QVERIFY(pause->isChecked());
        pause->click();
        // The state is waited for first, and only then is the switch compared with it.
        QVERIFY(until([&]() { return !route->pauseOnDisconnect(); }));
        f.settle();
        QVERIFY(!pause->isChecked());
        button("carResumeSwitch")->click();
        QVERIFY(until([&]() { return !route->resumeOnConnect(); }));
    }

    void noOutputsHidesTheSection()
    {
        // Also takes the empty branch in the session factory. No vehicles are stored either, so
        // both headings must be hidden.
        startDevices = {};
        open();
        QCOMPARE(screen->outputRowsShown(), 0);
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("carOutputsHeading"))->isVisibleTo(screen));
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("carVehiclesHeading"))->isVisibleTo(screen));
    }

    void escapeLeavesThePage()
    {
        open();
        QTest::keyClick(screen, Qt::Key_Escape);
        f.settle();
        QVERIFY(!screen || f.nav->currentPage() != screen.data());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(CarModeScreenTest)
#include "test_car_mode_screen.moc"
