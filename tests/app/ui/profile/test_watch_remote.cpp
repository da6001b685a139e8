/*
 * Drives the remote page against a fake server's real web socket and the fixture's player. A test
 * loads a queue if it needs one, then start() bootstraps the session and pushes the page, and
 * lead() has the server name a leader. That choice decides what a press does: a follower sends a
 * command frame and leaves its own player alone, while the leader changes its own player and
 * publishes the result. The checks therefore look at two places, the frames the server received
 * and the state of the local player.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/session_state.h"
#include "ui/profile/profile_screen.h"
#include "ui/profile/profile_settings.h"
#include "ui/profile/watch_remote_screen.h"
#include "ui/widgets/busy_button.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QJsonDocument>
#include <QtTest>

namespace {
QString compact(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
} // namespace

// QtTest runs init() before and cleanup() after each test slot, so no session, socket or page
// carries over from one test to the next.
class WatchRemoteTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    std::unique_ptr<AuthState> auth;
    std::unique_ptr<SessionState> session;
    // The navigator may delete the page, for instance after Escape, and this pointer then turns
    // null instead of dangling.
    QPointer<WatchRemoteScreen> screen;

    // Waits on the socket's real traffic: generous, so that a loaded machine
    // does not fail a wait that ends early when all is well.
    template<typename F>
    bool until(F done)
    {
        return f.until(done, 30000);
    }

    QAbstractButton *button(const char *name) { return screen->findChild<QAbstractButton *>(QString::fromLatin1(name)); }
    // Looks only at the first socket, and gives an empty list while there is none, so it can be
    // polled at any moment.
    QStringList frames() const { return f.server->socketCount() ? f.server->socketMessages(0) : QStringList(); }

    // Signed in (or not), the session bootstrapped, and the remote on top.
    void start(bool signedIn)
    {
        if (signedIn)
            f.api->setToken(QStringLiteral("secret"));
        // The token has to be set before this call: signed in, the bootstrap is expected to open
        // one socket, and without a token it opens none.
        QVERIFY(f.finish(session->bootstrap()));
        if (signedIn)
            QVERIFY(until([&]() { return f.server->socketCount() == 1; }));
        screen = new WatchRemoteScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
        QCOMPARE(f.nav->currentPage(), screen.data());
    }

    // The server names the leader; waits until the session took it.
    void lead(const QString &leader)
    {
        // Leadership is decided by comparing ids: the session's own deviceId() makes this device
        // the leader, and "dv-desk" makes it a follower. Waiting for applying() to end keeps later
        // presses from meeting a half-applied state.
        f.server->sendToSocket(0, compact(QJsonObject{{"type", "devices"}, {"state", QJsonObject{{"leader_device_id", leader}}}}));
        QVERIFY(until([&]() { return session->isLeader == (leader == session->deviceId()) && !session->applying(); }));
        f.settle();
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        f.server->acceptWebSockets();
        auth = std::make_unique<AuthState>(f.api.get());
        session = std::make_unique<SessionState>(f.api.get(), f.player.get(), auth.get());
        f.scope->provide<AuthState>(auth.get());
        f.scope->provide<SessionState>(session.get());
    }

    void cleanup()
    {
        // The pages go before the states they show, and the session before auth, whose raw pointer
        // it was given. The fixture comes last because both states were built on its api.
        f.nav.reset();
        f.settle();
        session.reset();
        auth.reset();
        f.tearDown();
    }

    void followerAsksTheLeaderToPlay()
    {
        QVERIFY(f.playQueue({1, 2}));
        // playQueue() starts playback, so this toggle pauses it. A press that wrongly acted on the
        // local player would then turn wantPlaying() to true and be noticed below.
        QVERIFY(f.finish(f.player->toggle(), 100)); // paused
        QVERIFY(!f.player->wantPlaying());
        start(true);
        lead(QStringLiteral("dv-desk"));
        QCOMPARE(screen->statusText(), "Session · remote");
        QCOMPARE(screen->titleText(), "Track 1");
        QCOMPARE(screen->subtitleText(), "Artist 1");
        QVERIFY(!screen->showsPause());
        // Taken before the first press, so the comparison at the end shows that neither press
        // reached the local engine.
        const QStringList engineOps = f.engine->ops();

        button("remoteToggle")->click();
        QVERIFY(until([&]() { return frames().size() == 1; }));
        QCOMPARE(frames(), QStringList{"{\"type\":\"play\"}"});
        button("remoteSkip")->click();
        QVERIFY(until([&]() { return frames().size() == 2; }));
        QCOMPARE(frames().at(1), "{\"type\":\"skip\"}");
        // Nothing changed here.
        f.settle();
        QVERIFY(!f.player->wantPlaying());
        // A skip carried out locally would have moved on to track 2.
        QCOMPARE(f.player->nowPlaying()->track.id, 1);
        QCOMPARE(f.engine->ops(), engineOps);
    }

    void leaderTogglesAndPublishes()
    {
        QVERIFY(f.playQueue({1, 2}));
        QVERIFY(f.player->wantPlaying());
        start(true);
        lead(session->deviceId());
        QCOMPARE(screen->statusText(), "Session · leader");
        QVERIFY(screen->showsPause());

        // From the keyboard: the big button after the back button, Enter presses it.
        button("backButton")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("remoteToggle"));
        const qint64 startedAt = f.clock->nowMs();
        QTest::keyClick(button("remoteToggle"), Qt::Key_Return);
        // The pause runs on the clock; the publish follows it. The clock stops
        // short of the periodic publish while the frame is on its way.
        QVERIFY(until([&]() {
            // A step is taken only if it ends short of the interval. With an interval of 1000, the
            // last step would go from 800 to 900, and the clock would then stand still while the
            // real socket delivers the frame.
            if (f.clock->nowMs() + 100 - startedAt < SessionState::kPublishIntervalMs)
                f.clock->advance(100);
            return !f.player->wantPlaying() && !frames().isEmpty();
        }));
        QVERIFY(f.clock->nowMs() - startedAt < SessionState::kPublishIntervalMs); // not the periodic one
        const QJsonObject publish = QJsonDocument::fromJson(frames().at(0).toUtf8()).object();
        QCOMPARE(publish.value("type").toString(), "publish");
        QCOMPARE(publish.value("is_playing").toBool(), false);
        QCOMPARE(publish.value("track_id").toInt(), 1);
        f.settle();
        QVERIFY(!screen->showsPause());

        // The tab order goes on to skip and the heart; Escape closes the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("remoteSkip"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("remoteFavorite"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        f.settle();
        // Closing may already have deleted the page or only taken it off the top; both count as
        // closed.
        QVERIFY(!screen || f.nav->currentPage() != screen.data());
    }

    void offlineWithNothingPlaying()
    {
        start(false);
        QVERIFY(!session->connected());
        QCOMPARE(screen->statusText(), "Offline");
        QCOMPARE(screen->titleText(), "Nothing playing");
        QCOMPARE(screen->subtitleText(), QString());
        QVERIFY(!screen->showsPause());
        QCOMPARE(f.server->socketCount(), 0);
    }

    void subtitleShowsTheSessionWithoutATrack()
    {
        start(true);
        // With no queue loaded there is no artist to show, so the line describes the session
        // instead.
        QCOMPARE(screen->subtitleText(), "Session connected");
        // A leader id from outside is shown as it is, as plain text.
        lead(QStringLiteral("<b>dv-desk</b>"));
        QCOMPARE(screen->subtitleText(), "Following <b>dv-desk</b>");
        auto *subtitle = screen->findChild<QLabel *>("remoteSubtitle");
        // A label left to detect the format itself would take the tags for markup and hide them.
        QCOMPARE(subtitle->textFormat(), Qt::PlainText);
        f.server->closeSocket(0);
        QVERIFY(until([&]() { return !session->connected(); }));
        f.settle();
        QCOMPARE(screen->statusText(), "Offline");
    }

    void theHeartOnlyPointsToTheLibrary()
    {
        QVERIFY(f.playQueue({1}));
        start(true);
        const QSet<qint64> before = f.favorites->ids();
        button("remoteFavorite")->click();
        f.settle();
        QCOMPARE(f.snack(), "Favorite · use Library on phone");
        QCOMPARE(f.favorites->ids(), before);
        // The heart must neither change the local ids nor reach the server, so both favorite
        // endpoints are counted.
        QCOMPARE(f.server->count("POST", "/api/favorites"), 0);
        QCOMPARE(f.server->count("POST", "/api/favorites/toggle"), 0);
        // Long enough for the snack bar to leave by itself, and for a stray frame to turn up
        // before the last check.
        f.settle(4000);
        QCOMPARE(f.snack(), QString());
        QVERIFY(frames().isEmpty());
    }

    void openedFromTheProfileTab()
    {
        f.api->setToken(QStringLiteral("secret"));
        auto *profile = new ProfileScreen();
        fireAndForget(f.nav->push(profile));
        f.settle();
        ProfileTile *entry = profile->tile("watchRemoteEntry");
        QVERIFY(entry);
        QCOMPARE(entry->title(), "Watch remote");
        profile->findChild<QScrollArea *>()->ensureWidgetVisible(entry);
        QVERIFY(entry->isVisible());
        entry->click();
        f.settle();
        QVERIFY(qobject_cast<WatchRemoteScreen *>(f.nav->currentPage()));
    }
};

QTEST_MAIN(WatchRemoteTest)
#include "test_watch_remote.moc"
