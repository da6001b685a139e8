/*
 * Drives SessionState over a real WebSocket to a fake server, with a fake audio engine and a
 * manual clock behind the player. The tests cover who leads, how another leader's state is
 * applied, what is published and when, and how the connection opens, ends and comes back. open()
 * signs in and connects, the server side then pushes frames, and until() turns the event loop
 * until the effect shows. Timers move with the manual clock, while socket traffic needs real time.
 * Frames on one socket keep their order, so several tests send a known last frame as a marker.
 */
#include "player_rig.h"
#include "platform/preferences.h"
#include "state/auth_state.h"
#include "state/session_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

namespace {
// The +, / and = all change under percent-encoding (tok%2Ben%2F1%3D), so the raw and the encoded
// form are different texts and a leak of either can be told.
const QString kToken = QStringLiteral("tok+en/1=");

QString compact(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

// The wire form of a track; trackNo() builds the same id, title, address and duration as a Track
// for the player.
QJsonObject trackJson(qint64 id)
{
    return QJsonObject{{"id", id}, {"title", QStringLiteral("Song %1").arg(id)}, {"artist_name", "Band"},
                       {"audio_url", QStringLiteral("/media/audio/%1.mp3").arg(id)}, {"duration_sec", 200}};
}

// Every log line while alive, debug output of the app's categories on.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, because the handler writes through it from the
        // first message on.
        s_lines = &m_lines;
        QLoggingCategory::setFilterRules(QStringLiteral("calimora.*.debug=true"));
        // Qt takes a plain function pointer here, so the lambda cannot capture this and goes
        // through the static pointer. Only one LogCapture can therefore be in use at a time. Lines
        // are stored and not passed on to the previous handler.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { s_lines->append(text); });
    }
    ~LogCapture()
    {
        // The old handler goes back first. With the pointer cleared earlier, a message in between
        // would be written through null.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_lines = nullptr;
    }
    // A live reference that grows with each message; copy it to look at a fixed moment.
    const QStringList &lines() const { return m_lines; }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// True when `text` holds the token in any of its forms.
bool holdsToken(const QString &text)
{
    // The last test also finds a token that is only partly encoded or cut short, such as
    // tok%2Ben/1=.
    return text.contains(kToken) || text.contains(QString::fromLatin1(QUrl::toPercentEncoding(kToken))) || text.contains("tok%2Ben");
}

Track trackNo(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Song %1").arg(id);
    t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    t.durationSec = 200;
    return t;
}

// The keys of a frame in their order.
QStringList keysOf(const QString &frame)
{
    // Read with the app's own parser, because QJsonObject sorts its keys and could not show the
    // order sent. Text that does not parse, or is not a map, gives an empty list.
    const std::optional<JsonValue> value = Json::parse(frame.toUtf8());
    QStringList keys;
    if (value && value->isMap())
        for (auto it = value->toMap().constBegin(); it != value->toMap().constEnd(); ++it)
            keys.append(it.key().toString());
    return keys;
}
} // namespace

class LiveSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerRig> rig;
    std::unique_ptr<AuthState> auth;
    std::unique_ptr<SessionState> session;
    int notified = 0;

    // The rig owns the server, so this is usable only between init() and cleanup().
    FakeBackend *server() const { return rig->server.get(); }

    // Real time bounds only the socket's own traffic; generous, so that a
    // loaded machine does not fail a wait that ends early when all is well.
    template<typename F>
    bool until(F done, int realMs = 30000)
    {
        QDeadlineTimer deadline(realMs);
        // Each round flushes the manual clock and handles events for up to 10 ms. Tests that step
        // to an exact millisecond count on flush() not moving the time; a wait that needs time to
        // pass calls advance() inside its condition.
        while (!done() && !deadline.hasExpired()) {
            rig->clock->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Asked once more after the loop, so an effect that came with the last round still counts.
        return done();
    }

    void makeSession()
    {
        session = std::make_unique<SessionState>(rig->api.get(), rig->player.get(), auth.get());
        // Counting starts after construction, so a test sees only what its own session reports
        // from bootstrap() onwards.
        notified = 0;
        connect(session.get(), &Observable::changed, this, [this]() { ++notified; });
    }

    // Signed in, bootstrapped, and the server holds the socket.
    bool open()
    {
        // The token is set before bootstrap(), which opens no socket when signed out.
        rig->api->setToken(kToken);
        makeSession();
        if (rig->finish(session->bootstrap()).error)
            return false;
        // Waits for the server's side, since the client calls itself connected earlier. The count
        // includes closed sockets, so this fits only the first connection of a test.
        return until([this]() { return server()->socketCount() == 1; });
    }

    // Sends a frame and waits until the session has taken it: a "devices"
    // message naming this device follows and is seen by its notification.
    bool deliver(const QString &frame)
    {
        // The newest socket has the highest index, so this also works after a reconnect.
        server()->sendToSocket(server()->socketCount() - 1, frame);
        const int before = notified;
        server()->sendToSocket(server()->socketCount() - 1,
                               compact(QJsonObject{{"type", "devices"}, {"state", QJsonObject{{"leader_device_id", session->deviceId()}}}}));
        // The marker arrives after the frame, so once it is seen the frame has been handled. As a
        // side effect the session is leader afterwards, which one test uses to take the lead back.
        return until([&]() { return notified > before && session->isLeader; });
    }

    // Waits until the server has `count` frames from the client.
    bool frames(int count, int index = 0)
    {
        // Counts all frames since that socket opened, not those since the last call.
        return until([&]() { return server()->socketMessages(index).size() >= count; });
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<PlayerRig>();
        QVERIFY(rig->started);
        // Has to be allowed before a session can connect, so it is done ahead of any bootstrap().
        server()->acceptWebSockets();
        auth = std::make_unique<AuthState>(rig->api.get());
    }

    void cleanup()
    {
        // The session was built on raw pointers to the rig's client and player and to auth, so it
        // goes first; auth in turn uses the client and goes before the rig.
        session.reset();
        auth.reset();
        rig.reset();
    }

    void signedOutOpensNothing()
    {
        // Read before the session exists, to compare with the time inside the device id.
        const qint64 startedAt = rig->clock->nowMs();
        makeSession();
        QVERIFY(!rig->finish(session->bootstrap()).error);
        QVERIFY(!session->hasSocket());
        QVERIFY(!session->connected());
        QVERIFY(!session->status());
        QCOMPARE(notified, 1);
        // Twice the reconnect delay would bring out a retry that had been scheduled by mistake.
        rig->clock->advance(2 * SessionState::kReconnectDelayMs);
        QVERIFY(!session->hasSocket());
        QCOMPARE(server()->socketCount(), 0);
        // The identity: created once, the name written back.
        const QString id = session->deviceId();
        const QRegularExpressionMatch m = QRegularExpression("^dv-(\\d+)-(\\d+)$").match(id);
        QVERIFY2(m.hasMatch(), qPrintable(id));
        QCOMPARE(m.captured(1).toLongLong(), startedAt);
        // The second number has 20 bits at most: 1048575 = 2^20 - 1.
        QVERIFY(m.captured(2).toLongLong() <= 1048575);
        QCOMPARE(rig->env->preferences().getString("clm_session_device_id").value_or(QString()), id);
        QCOMPARE(rig->env->preferences().getString("clm_session_device_name").value_or(QString()), "Phone");
        // Moves the clock so that a newly made id would carry another time. The equal id below can
        // then only have come from the preferences.
        rig->clock->advance(1000);
        makeSession();
        QVERIFY(!rig->finish(session->bootstrap()).error);
        QCOMPARE(session->deviceId(), id);
        QCOMPARE(session->deviceName(), "Phone");
    }

    void addressOfTheSocket_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString tail = QStringLiteral("&role=leader&claim_leader=1");
        // http turns into ws and https into wss, with host and port kept.
        QTest::newRow("http") << "http://127.0.0.1:8765" << "abc" << "Phone"
                              << "ws://127.0.0.1:8765/ws/session?token=abc&device_id=dv-1-2&device_name=Phone" + tail;
        QTest::newRow("https") << "https://music.example.com" << "abc" << "Phone"
                               << "wss://music.example.com/ws/session?token=abc&device_id=dv-1-2&device_name=Phone" + tail;
        QTest::newRow("path and encoded values")
            << "https://example.com/backend" << "a+b/c=" << "Ana's Mac"
            << "wss://example.com/backend/ws/session?token=a%2Bb%2Fc%3D&device_id=dv-1-2&device_name=Ana%27s%20Mac" + tail;
    }
    void addressOfTheSocket()
    {
        QFETCH(QString, base);
        QFETCH(QString, token);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Compared fully encoded, because a decoded form would hide a wrongly escaped token or
        // name.
        QCOMPARE(SessionState::socketAddress(base, token, "dv-1-2", name).toString(QUrl::FullyEncoded), expected);
    }

    void connectsWithTheTokenInTheQueryOnly()
    {
        QVERIFY(open());
        QVERIFY(session->connected());
        QCOMPARE(session->status().value_or(QString()), "Session connected");
        const RecordedRequest request = server()->socketRequest(0);
        QCOMPARE(request.path, "/ws/session");
        // Spelled out in encoded form, in the exact order of the parameters; the next check shows
        // that decoding gives the token back unchanged.
        QCOMPARE(request.query, "token=tok%2Ben%2F1%3D&device_id=" + session->deviceId() + "&device_name=Phone&role=leader&claim_leader=1");
        QCOMPARE(request.queryValue("token"), kToken);
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void devicesNamingThisDeviceMakeItLeader()
    {
        QVERIFY(open());
        // Cleared by hand, so that the true checked below can only come from the message.
        session->isLeader = false;
        const int before = notified;
        server()->sendToSocket(0, compact(QJsonObject{{"type", "devices"},
                                                      {"state", QJsonObject{{"leader_device_id", session->deviceId()},
                                                                            {"queue", QJsonArray{trackJson(1)}}}}}));
        QVERIFY(until([&]() { return notified > before; }));
        QVERIFY(session->isLeader);
        // The state inside a "devices" message carries a queue, but only its leader id is used.
        QVERIFY(!rig->player->nowPlaying()); // nothing applied
        QCOMPARE(session->status().value_or(QString()), "Session connected");
    }

    void followsAnotherLeader()
    {
        QVERIFY(open());
        // There is no "type" key: a frame with a leader and a queue is taken as a state without
        // it.
        server()->sendToSocket(0, compact(QJsonObject{{"leader_device_id", "dv-desk-7"},
                                                      {"mode", "queue"},
                                                      {"queue", QJsonArray{trackJson(1), trackJson(2), trackJson(3)}},
                                                      {"queue_index", 1},
                                                      {"position_ms", 42000},
                                                      {"is_playing", true},
                                                      {"label", "Desk"}}));
        // The status names the leader by its device id, not by the label "Desk".
        QVERIFY(until([&]() { return session->status() == QStringLiteral("Following dv-desk-7"); }));
        QVERIFY(!session->isLeader);
        QVERIFY(!session->applying());
        QVERIFY(rig->player->nowPlaying());
        // queue_index counts from zero, so index 1 of the tracks 1, 2, 3 is track 2.
        QCOMPARE(rig->player->nowPlaying()->track.id, 2);
        QCOMPARE(rig->player->queue().size(), 3);
        QCOMPARE(rig->engine->positionMs(), 42000);
        QVERIFY(rig->player->wantPlaying());
    }

    void theSameEntryAgainIsNotReloaded()
    {
        QVERIFY(open());
        auto state = [](qint64 positionMs, bool playing, int index = 1) {
            return compact(QJsonObject{{"leader_device_id", "dv-desk-7"}, {"queue", QJsonArray{trackJson(1), trackJson(2), trackJson(3)}},
                                       {"queue_index", index}, {"position_ms", positionMs}, {"is_playing", playing}});
        };
        auto applied = [&](const QString &frame) {
            const int before = notified;
            server()->sendToSocket(0, frame);
            // A notification alone is not enough, since the player may still be working on the
            // state; both conditions together mean the apply is over.
            return until([&]() {
                rig->clock->advance(50); // the player's pause runs on the clock
                return notified > before && !session->applying();
            });
        };
        QVERIFY(applied(state(10000, true)));
        QCOMPARE(rig->player->nowPlaying()->track.id, 2);
        // The counts are kept as a base line: later checks ask whether the engine was given
        // another source or seek, not how many the first load took.
        const int loads = int(rig->engine->ops().count("setSource"));
        QVERIFY(loads > 0);
        // The leader's next publish, a little further on: nothing reloads or seeks.
        rig->engine->setPosition(13000);
        const int seeks = int(rig->engine->ops().count("seek"));
        QVERIFY(applied(state(14000, true)));
        QCOMPARE(int(rig->engine->ops().count("setSource")), loads);
        QCOMPARE(int(rig->engine->ops().count("seek")), seeks);
        // Paused there, and far off: paused and moved, still not reloaded.
        QVERIFY(applied(state(60000, false)));
        QCOMPARE(int(rig->engine->ops().count("setSource")), loads);
        QVERIFY(!rig->player->wantPlaying());
        QCOMPARE(rig->engine->positionMs(), 60000);
        // Another entry is a full apply.
        QVERIFY(applied(state(0, true, 2)));
        QCOMPARE(rig->player->nowPlaying()->track.id, 3);
        QVERIFY(int(rig->engine->ops().count("setSource")) > loads);
        QCOMPARE(session->status().value_or(QString()), "Following dv-desk-7");
    }

    void anOlderStateDoesNotUndoANewerOne()
    {
        QVERIFY(open());
        auto state = [](qint64 positionMs, bool playing) {
            return compact(QJsonObject{{"leader_device_id", "dv-desk-7"}, {"queue", QJsonArray{trackJson(1), trackJson(2)}},
                                       {"queue_index", 1}, {"position_ms", positionMs}, {"is_playing", playing}});
        };
        server()->sendToSocket(0, state(10000, true));
        QVERIFY(until([&]() { return session->status() == QStringLiteral("Following dv-desk-7") && !session->applying(); }));
        QVERIFY(rig->player->wantPlaying());

        // A playing state far off: its seek is slow.
        rig->engine->script("seek", {FakeAudioEngine::Outcome::hang});
        server()->sendToSocket(0, state(60000, true));
        QVERIFY(until([&]() { return rig->engine->hangingCalls() == 1; }));
        // Meanwhile the leader pauses, where this device stands.
        server()->sendToSocket(0, state(10000, false));
        QVERIFY(until([&]() {
            rig->clock->advance(50); // the player's pause runs on the clock
            return !rig->player->wantPlaying() && rig->engine->ops().count("pause") > 0;
        }));
        // The older apply is still waiting for its seek, so the session reports that it is
        // applying although the pause has been carried out.
        QVERIFY(session->applying());
        QCOMPARE(rig->engine->hangingCalls(), 1);

        // The older state's seek ends: it does not start playing again.
        rig->engine->releaseHangs();
        QVERIFY(until([&]() {
            rig->clock->advance(50);
            return !session->applying();
        }));
        // Gives a late start the time to show itself before the checks.
        rig->clock->advance(2000);
        QVERIFY(!rig->player->wantPlaying());
        QVERIFY(!rig->engine->playing());
        QCOMPARE(session->status().value_or(QString()), "Following dv-desk-7");
    }

    void aStateWithoutLeaderFollowsTheLeader()
    {
        QVERIFY(open());
        server()->sendToSocket(0, compact(QJsonObject{{"type", "state"}, {"position_ms", 0}}));
        // With no leader_device_id the status falls back to the word "leader", and this device
        // still gives up the lead.
        QVERIFY(until([&]() { return session->status() == QStringLiteral("Following leader"); }));
        QVERIFY(!session->isLeader);
        // The state has no queue, so nothing is loaded.
        QVERIFY(!rig->player->nowPlaying());
    }

    void ignoresWhatIsNoState_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("not JSON") << "{not json";
        QTest::newRow("a list") << "[1,2,3]";
        QTest::newRow("a bare text") << "\"devices\"";
        QTest::newRow("error") << "{\"type\":\"error\",\"detail\":\"x\"}";
        QTest::newRow("pong") << "{\"type\":\"pong\"}";
        QTest::newRow("devices without a state") << "{\"type\":\"devices\",\"state\":[1]}";
        // This row parses as a state and names another leader, and fails only when its queue is
        // applied. The rows above it are dropped before that.
        QTest::newRow("a queue of the wrong type") << "{\"leader_device_id\":\"dv-x\",\"queue\":\"nope\"}";
    }
    void ignoresWhatIsNoState()
    {
        QFETCH(QString, frame);
        QVERIFY(open());
        const int before = notified;
        // The frame is followed by the marker, so counting afterwards shows whether the frame
        // itself notified.
        QVERIFY(deliver(frame));
        // Only the malformed state is applied (and fails): the role it names holds.
        const bool failedApply = frame.contains("dv-x");
        // The marker accounts for one notification; the malformed state adds a second when its
        // apply fails.
        QCOMPARE(notified - before, failedApply ? 2 : 1);
        QVERIFY(session->isLeader);
        QVERIFY(!session->applying());
        QCOMPARE(session->status().value_or(QString()), "Session connected");
        QVERIFY(!rig->player->nowPlaying());
        // A bad frame must not cost the connection.
        QVERIFY(session->connected());
    }

    void publishesOnlyWhileLeading()
    {
        QVERIFY(open());
        // Follow: a state without tracks changes nothing here.
        server()->sendToSocket(0, compact(QJsonObject{{"leader_device_id", "dv-desk-7"}}));
        QVERIFY(until([&]() { return !session->isLeader && session->status() == QStringLiteral("Following dv-desk-7"); }));
        Track t;
        t.id = 5;
        t.title = "Five";
        t.audioUrl = "/media/audio/5.mp3";
        QVERIFY(!rig->finish(rig->player->playQueue({t}, "Mine")).error);
        // Long enough for two ticks, so a follower that published would have sent something by
        // now.
        rig->clock->advance(2 * SessionState::kPublishIntervalMs);
        QVERIFY(!rig->finish(session->remote("probe")).error);
        QVERIFY(frames(1));
        // The probe being the very first frame proves that nothing was published before it. It
        // also shows that remote() sends while following.
        QCOMPARE(server()->socketMessages(0), QStringList{"{\"type\":\"probe\"}"});

        // Lead again: the next tick publishes the snapshot.
        QVERIFY(deliver(compact(QJsonObject{{"type", "pong"}})));
        QVERIFY(session->isLeader);
        // Set before the clock moves, because the snapshot reads the position at the tick.
        rig->engine->setPosition(1234);
        rig->clock->advance(SessionState::kPublishIntervalMs);
        QVERIFY(frames(2));
        // Index 0 is the probe, so the first publish is at 1.
        const QString publish = server()->socketMessages(0).at(1);
        QCOMPARE(keysOf(publish), (QStringList{"type", "mode", "track_id", "queue", "queue_index", "position_ms", "is_playing",
                                               "lyrics_lang", "lyrics_mode", "channel_slug", "channel_id", "label"}));
        // Parsed with QJsonObject for the values only; the key order was checked on the raw frame
        // above.
        const QJsonObject body = QJsonDocument::fromJson(publish.toUtf8()).object();
        QCOMPARE(body.value("type").toString(), "publish");
        QCOMPARE(body.value("track_id").toInt(), 5);
        QCOMPARE(body.value("position_ms").toInt(), 1234);
        QCOMPARE(body.value("lyrics_lang").toString(), "auto");
        // The label is the name given to playQueue().
        QCOMPARE(body.value("label").toString(), "Mine");
    }

    void publishesEveryFourSecondsTypeFirst()
    {
        QVERIFY(open());
        // The server counts a socket before it reports it open, so this waits for the second step
        // as well.
        QVERIFY(until([this]() { return server()->socketOpen(0); }));
        QVERIFY(!rig->finish(rig->player->playQueue({trackNo(5)}, "Mine")).error);
        // Not before the first tick: a probe sent then is the first frame.
        rig->clock->advance(SessionState::kPublishIntervalMs - 1);
        QVERIFY(!rig->finish(session->remote("probe")).error);
        QVERIFY(frames(1));
        QCOMPARE(server()->socketMessages(0).at(0), "{\"type\":\"probe\"}");
        for (int n = 1; n <= 3; ++n) {
            // The first round needs only the missing millisecond, the later ones a full interval
            // each.
            rig->clock->advance(n == 1 ? 1 : SessionState::kPublishIntervalMs);
            QVERIFY(frames(n + 1));
            const QString frame = server()->socketMessages(0).at(n);
            QCOMPARE(keysOf(frame).value(0), "type");
            QCOMPARE(QJsonDocument::fromJson(frame.toUtf8()).object().value("type").toString(), "publish");
        }
        // One probe and three publishes, with nothing extra between the ticks.
        QCOMPARE(server()->socketMessages(0).size(), 4);
    }

    void theLeaderCarriesOutCommands()
    {
        QVERIFY(open());
        // Taken on the manual clock, which the last check uses to show that no tick has come.
        const qint64 connectedAt = rig->clock->nowMs();
        QVERIFY(until([this]() { return server()->socketOpen(0); }));
        QVERIFY(!rig->finish(rig->player->playQueue({trackNo(1), trackNo(2), trackNo(3)}, "Mine")).error);
        QVERIFY(rig->player->wantPlaying());
        // Each command: what the player does, and the state published at once.
        struct Step {
            const char *command;
            qint64 track;
            bool playing;
        };
        // Starting from track 1, skip gives 2 and the last skip gives 3. The doubled pause and
        // play show that a command sets a state and does not flip it, and that a repeat is still
        // answered with a publish.
        const Step steps[] = {{"skip", 2, true}, {"pause", 2, false}, {"pause", 2, false}, {"play", 2, true},
                              {"play", 2, true}, {"skip", 3, true}};
        for (const Step &step : steps) {
            // Only frames after this index are searched. A doubled command expects the same state
            // as the one before and would otherwise be met by the old frame.
            const int before = int(server()->socketMessages(0).size());
            server()->sendToSocket(0, compact(QJsonObject{{"type", step.command}}));
            // The state published for it (a tick's publish would be skipped over).
            auto published = [&]() {
                const QStringList sent = server()->socketMessages(0);
                for (int i = before; i < sent.size(); ++i) {
                    const QJsonObject state = QJsonDocument::fromJson(sent.at(i).toUtf8()).object();
                    if (state.value("type").toString() == "publish" && state.value("track_id").toInteger() == step.track
                        && state.value("is_playing").toBool() == step.playing)
                        return true;
                }
                return false;
            };
            // Waits for the answer on the wire and for the player, since either may be ahead of
            // the other.
            QVERIFY2(until([&]() {
                         rig->clock->advance(10); // the player's pause runs on the clock
                         return published() && rig->player->wantPlaying() == step.playing;
                     }),
                     step.command);
            QCOMPARE(rig->player->nowPlaying()->track.id, step.track);
            QVERIFY(session->isLeader);
        }
        // Published at once, not at a tick: the first tick has not come yet.
        QVERIFY(rig->clock->nowMs() - connectedAt < SessionState::kPublishIntervalMs);
    }

    void aFollowerIgnoresCommands()
    {
        QVERIFY(open());
        const QString state = compact(QJsonObject{{"leader_device_id", "dv-desk-7"}, {"queue", QJsonArray{trackJson(1), trackJson(2), trackJson(3)}},
                                                  {"queue_index", 1}, {"position_ms", 1000}, {"is_playing", true}});
        server()->sendToSocket(0, state);
        QVERIFY(until([&]() { return session->status() == QStringLiteral("Following dv-desk-7") && !session->applying(); }));
        const int before = notified;
        // Skip and pause go out ahead of a repeated state, which serves as the marker: when it has
        // been applied, both commands have been read.
        server()->sendToSocket(0, "{\"type\":\"skip\"}");
        server()->sendToSocket(0, "{\"type\":\"pause\"}");
        server()->sendToSocket(0, state);
        QVERIFY(until([&]() { return notified > before && !session->applying(); }));
        // The one notification is the repeated state's, so the commands caused none.
        QCOMPARE(notified - before, 1);
        QVERIFY(!session->isLeader);
        QCOMPARE(rig->player->nowPlaying()->track.id, 2);
        QVERIFY(rig->player->wantPlaying());
        // A follower neither publishes nor answers a command, so the server has received nothing
        // at all.
        QVERIFY(server()->socketMessages(0).isEmpty());
    }

    void scrubsTextsForTheLog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("address in an error")
            << "Connecting to ws://h:1/ws/session?token=tok%2Ben%2F1%3D&device_id=dv-1 failed" << "Connecting to ws://h:1/ws/session failed";
        QTest::newRow("quoted address") << "Bad 'wss://h/ws/session?token=x&role=leader'" << "Bad 'wss://h/ws/session'";
        // Outside an address the raw token is replaced where it stands and the text around it is
        // kept.
        QTest::newRow("bare token") << "token tok+en/1= refused" << "token … refused";
        QTest::newRow("plain text") << "Connection refused" << "Connection refused";
    }
    void scrubsTextsForTheLog()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString out = SessionState::scrubbed(text, kToken);
        QCOMPARE(out, expected);
        QVERIFY(!holdsToken(out));
    }

    void theTokenIsInNoLogLineOrText()
    {
        // Declared first and so destroyed last, which also covers what the other locals log while
        // they are torn down.
        LogCapture log;
        // A failed open: nothing listens at the address.
        QTcpServer probe;
        // Listening for a moment and closing again finds a free port, so the connection to it is
        // refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        ApiClient closed(QStringLiteral("http://127.0.0.1:%1").arg(port));
        closed.setToken(kToken);
        AuthState closedAuth(&closed);
        auto failing = std::make_unique<SessionState>(&closed, rig->player.get(), &closedAuth);
        QVERIFY(!rig->finish(failing->bootstrap()).error);
        QVERIFY(until([&]() { return !failing->connected(); }));
        QVERIFY(!holdsToken(failing->status().value_or(QString())));
        // Ends this session before its client and auth go out of scope, and keeps it from trying
        // again during the second half.
        failing.reset();
        QCOMPARE(log.lines().filter("Live session socket ended").size(), 1);

        // A server close whose reason quotes the token.
        QVERIFY(open());
        QVERIFY(until([this]() { return server()->socketOpen(0); }));
        QVERIFY(!holdsToken(session->status().value_or(QString())));
        // The reason carries the token both ways, encoded inside an address and raw at the end.
        server()->closeSocket(0, "refused /ws/session?token=tok%2Ben%2F1%3D " + kToken);
        QVERIFY(until([&]() { return !session->connected(); }));
        QVERIFY(!holdsToken(session->status().value_or(QString())));

        const QStringList lines = log.lines();
        // The capture spans both halves, so the failed open and this close make two lines.
        QVERIFY2(lines.filter("Live session socket ended").size() == 2, qPrintable(lines.join("\n")));
        // The reason does reach the log, so the token is missing because it was cut out and not
        // because the whole text was dropped.
        QVERIFY(lines.filter("refused /ws/session").size() == 1); // the reason, cut
        for (const QString &line : lines)
            QVERIFY2(!holdsToken(line), qPrintable(line));
    }

    void reconnectsThreeSecondsAfterTheServerCloses()
    {
        QVERIFY(open());
        const int before = notified;
        server()->closeSocket(0);
        QVERIFY(until([&]() { return !session->connected(); }));
        QVERIFY(notified > before);
        rig->clock->advance(SessionState::kReconnectDelayMs - 1);
        // At one millisecond before the delay ends there is still no attempt.
        QVERIFY(!session->connected());
        QCOMPARE(server()->socketCount(), 1);
        rig->clock->advance(1);
        // connected() is true as soon as the attempt starts, before any event is handled; the
        // server's count has to be waited for.
        QVERIFY(session->connected());
        QVERIFY(until([&]() { return server()->socketCount() == 2; }));
        // The second socket has index 1 and comes with the same device id, so the server can tell
        // that it is the same device.
        QCOMPARE(server()->socketRequest(1).queryValue("device_id"), session->deviceId());
        // The new socket works: a state on it is taken.
        QVERIFY(deliver(compact(QJsonObject{{"type", "pong"}})));
    }

    void followsTheAccount()
    {
        makeSession();
        QVERIFY(!rig->finish(session->bootstrap()).error);
        QVERIFY(!session->hasSocket());
        // Signing in joins the session.
        rig->api->setToken(kToken);
        // Setting the token does not reach the session by itself in this test; the notification
        // from auth makes it look again.
        auth->notifyListeners();
        QVERIFY(session->connected());
        QVERIFY(until([&]() { return server()->socketCount() == 1 && server()->socketOpen(0); }));
        // Signing out leaves it, and it stays closed.
        rig->api->setToken(std::nullopt);
        auth->notifyListeners();
        // Leaving takes effect within the notification, while the server notices only once the
        // close has travelled, so that part is waited for.
        QVERIFY(!session->connected());
        QVERIFY(!session->status());
        QVERIFY(until([&]() { return !server()->socketOpen(0); }));
        // Unlike a close by the server, a sign-out must not start the reconnect timer.
        rig->clock->advance(2 * SessionState::kReconnectDelayMs);
        QVERIFY(!session->connected());
        QCOMPARE(server()->socketCount(), 1);
    }

    void aBaseThatCannotBeOpenedFails()
    {
        // Neither http nor https, so no socket address can be made from it.
        ApiClient ftp(QStringLiteral("ftp://127.0.0.1:1"));
        ftp.setToken(kToken);
        AuthState ftpAuth(&ftp);
        session = std::make_unique<SessionState>(&ftp, rig->player.get(), &ftpAuth);
        QVERIFY(!rig->finish(session->bootstrap()).error);
        QVERIFY(!session->connected());
        QVERIFY(!session->hasSocket());
        // The failure shows only in the status: bootstrap() ends without an error, and no retry
        // follows even after two delays.
        QCOMPARE(session->status().value_or(QString()), "Session failed");
        rig->clock->advance(2 * SessionState::kReconnectDelayMs);
        QVERIFY(!session->hasSocket());
        // The session is a member but was built on the local client and auth, so it has to go
        // before they leave scope; cleanup() would be too late.
        session.reset();
    }

    void disposeClosesForGood()
    {
        QVERIFY(open());
        // Closes the connection while the object lives on, so a timer left running could still act
        // on it.
        session->dispose();
        QVERIFY(!session->connected());
        QVERIFY(until([&]() { return !server()->socketOpen(0); }));
        rig->clock->advance(2 * SessionState::kReconnectDelayMs);
        // Still the one socket from open(): the close that dispose() causes is not taken as a lost
        // connection.
        QCOMPARE(server()->socketCount(), 1);
    }
};

QTEST_MAIN(LiveSessionTest)
#include "test_live_session.moc"
