/*
 * Tests a karaoke page that switches stems on and off, follows the server's stem job for the
 * playing track and takes a sampled score. The fixture supplies the player, a fake server with
 * scripted replies and a clock moved by settle(), so polling and sampling advance only as far as a
 * test lets them. Most slots script the replies, start a queue, open the page, and then check the
 * page's state, its labels and the requests the server recorded. Replies also take real time to
 * arrive, which is why waits with until() stand beside the clock steps.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/audio_effects_state.h"
#include "ui/kit/plain_label.h"
#include "ui/listening/karaoke_stem_screen.h"
#include "ui/listening/listening_parts.h"
#include "ui/player/player_menus.h"
#include "ui/widgets/busy_button.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class KaraokeStemScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Built from the fixture's player and local store, so it can only be made after f.setUp(). The
    // test owns it; the scope is handed a plain pointer.
    std::unique_ptr<AudioEffectsState> effects;
    QPointer<KaraokeStemScreen> screen;

    static const QString stemsPath() { return QStringLiteral("/api/stems/tracks/1"); }

    // The status is a QJsonValue so that a test can send null as well as a string. The stem
    // addresses go into the job object next to the status, and an address may be null too.
    static FakeResponse stemsReply(bool ready, const QJsonValue &status, const QJsonObject &urls = {})
    {
        QJsonObject job{{"status", status}};
        for (auto it = urls.begin(); it != urls.end(); ++it)
            job.insert(it.key(), it.value());
        return FakeResponse::json(QJsonObject{{"ready", ready}, {"job", job}});
    }

    // The page looks at the player, the stored stem switches and the scripted replies from the
    // moment it opens, so a test sets these up before the call.
    void open()
    {
        screen = new KaraokeStemScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
    }

    // Lets the replies of the stems route asked for so far come in.
    bool stemsAnswered(int count)
    {
        // The count rises when a request reaches the server, which is before the page has handled
        // the reply. The second wait has a condition that is never true, so it runs its full 150
        // ms and gives the reply time to land; the comma operator then drops its false result. The
        // whole is true exactly when the count was reached.
        return f.until([&] { return f.server->count("GET", stemsPath()) >= count; }) && (f.until([] { return false; }, 150), true);
    }

    QString text(const char *name) const
    {
        auto *label = screen->findChild<QLabel *>(QString::fromLatin1(name));
        // A missing label reads as empty text, so a comparison with the expected text fails
        // instead of crashing the test run. button() has no such fallback and returns null for an
        // unknown name.
        return label ? label->text() : QString();
    }

    BusyButton *button(const char *name) const { return screen->findChild<BusyButton *>(QString::fromLatin1(name)); }

    // Gives one entry per stem in the order of stemNames(). A dash means that nothing was ever
    // stored, which must stay distinct from a stored "on".
    QStringList storedStems() const
    {
        QStringList out;
        for (const QString &stem : KaraokeStemScreen::stemNames()) {
            const std::optional<bool> on = Preferences::instance().getBool(KaraokeStemScreen::prefKey(stem));
            out << (on ? (*on ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("-"));
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        effects = std::make_unique<AudioEffectsState>(f.player.get(), f.local.get());
        f.scope->provide<AudioEffectsState>(effects.get());
        // The default for track 1 is a track without a job, which the page shows as status "none".
        // Tests that need another answer replace this route before they open the page.
        f.server->on("GET", stemsPath(), FakeResponse::json(QJsonObject{{"ready", false}, {"job", QJsonValue()}}));
        f.server->on("POST", "/api/stems/jobs", FakeResponse::json(QJsonObject{{"ok", true}}));
        f.server->on("POST", "/api/gamify/karaoke/score", FakeResponse::json(QJsonObject{{"ok", true}}));
        // The random source is static and would carry over from one test to the next. Left empty,
        // the page uses its own source, as defaultRandomSourceStaysInRange() expects.
        KaraokeStemScreen::randomSource() = {};
    }

    void cleanup()
    {
        KaraokeStemScreen::randomSource() = {};
        f.tearDown();
        // Released only after tearDown(), so the pointer given to the scope in init() stays valid
        // throughout the teardown.
        effects.reset();
        // moreSheetOpensIt() fills this static table through install(); a fresh value keeps that
        // from reaching later tests.
        PlayerMenus::pages() = PlayerMenus::Pages();
    }

    void moreSheetOpensIt()
    {
        ListeningParts::install();
        QVERIFY(PlayerMenus::pages().karaoke);
        // This page is not pushed on the navigator, so the test takes ownership and deletes it.
        std::unique_ptr<QWidget> page(PlayerMenus::pages().karaoke());
        QVERIFY(qobject_cast<KaraokeStemScreen *>(page.get()));
    }

    void nothingPlaying()
    {
        open();
        // Twenty seconds on the clock give a poll the chance to start, although there is no track
        // to ask about.
        f.settle(20000);
        QCOMPARE(text("karaokeTrack"), QStringLiteral("Nothing playing"));
        QVERIFY(button("enqueueButton")->isHidden());
        QVERIFY(!button("startButton")->isEnabled());
        QVERIFY(!button("stopButton")->isEnabled());
        QCOMPARE(text("scoreLine"), QStringLiteral("Score 0"));
        QCOMPARE(screen->status(), QStringLiteral("idle"));
        QTest::mouseClick(button("startButton"), Qt::LeftButton);
        QVERIFY(!screen->scoring());
        // Without a started score this must finish without posting anything, which the loop over
        // the recorded requests confirms.
        QVERIFY(f.finish(screen->stopAndSubmit()));
        f.until([] { return false; }, 100);
        for (const RecordedRequest &r : f.server->requests())
            QVERIFY2(!r.path.startsWith("/api/stems") && !r.path.startsWith("/api/gamify"), qPrintable(r.path));
    }

    // With vocals off, acoustic goes on as long as drums or bass is still on; with vocals on, it
    // goes off. With all three off it keeps its last value, so the order of the switches matters:
    // drums, bass, vocals never turns it on, while vocals, drums, bass turns it on at the first
    // step and leaves it on. The "other" stem has no say of its own, but switching it applies the
    // mix again.
    void stemSwitchesApplyTheMix_data()
    {
        QTest::addColumn<QStringList>("stored");    // stems stored as off before the page opens
        QTest::addColumn<bool>("acousticBefore");
        QTest::addColumn<QStringList>("toggles");
        QTest::addColumn<bool>("acousticAfter");
        QTest::addColumn<QStringList>("storedAfter"); // vocals, drums, bass, other
        const QStringList allOn{"on", "on", "on", "on"};
        QTest::newRow("vocals off") << QStringList() << false << QStringList{"vocals"} << true << QStringList{"off", "on", "on", "on"};
        QTest::newRow("vocals off and on") << QStringList() << false << QStringList{"vocals", "vocals"} << false << allOn;
        QTest::newRow("vocals on clears acoustic") << QStringList() << true << QStringList{"other", "other"} << false << allOn;
        QTest::newRow("other alone changes nothing") << QStringList() << false << QStringList{"other"} << false
                                                     << QStringList{"on", "on", "on", "off"};
        QTest::newRow("bass keeps acoustic") << QStringList() << false << QStringList{"drums", "vocals"} << true
                                             << QStringList{"off", "off", "on", "on"};
        QTest::newRow("all three off keeps it off") << QStringList() << false << QStringList{"drums", "bass", "vocals"} << false
                                                    << QStringList{"off", "off", "off", "on"};
        QTest::newRow("all three off keeps it on") << QStringList() << false << QStringList{"vocals", "drums", "bass"} << true
                                                   << QStringList{"off", "off", "off", "on"};
        // Opening the page applies a stored mix without any click. It does not write the other
        // three stems, hence the dashes; the rows with a click end with all four stored.
        QTest::newRow("stored vocals off") << QStringList{"vocals"} << false << QStringList() << true << QStringList{"off", "-", "-", "-"};
    }

    void stemSwitchesApplyTheMix()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, acousticBefore);
        QFETCH(QStringList, toggles);
        QFETCH(bool, acousticAfter);
        QFETCH(QStringList, storedAfter);
        // Stored before open(), because this is about what the page reads when it starts.
        for (const QString &stem : stored)
            Preferences::instance().setBool(KaraokeStemScreen::prefKey(stem), false);
        QVERIFY(f.finish(effects->setAcoustic(acousticBefore)));
        open();
        for (const QString &stem : stored)
            QVERIFY(!screen->stemOn(stem));
        for (const QString &stem : toggles) {
            auto *toggle = screen->findChild<QAbstractButton *>(stem + QStringLiteral("Switch"));
            QVERIFY(toggle);
            toggle->click();
            f.settle();
            QCOMPARE(toggle->isChecked(), screen->stemOn(stem));
        }
        QCOMPARE(effects->acoustic(), acousticAfter);
        // The acoustic setting has to reach the preferences as well as the live state.
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("clm_fx_acoustic"), false), acousticAfter);
        QCOMPARE(storedStems(), storedAfter);
    }

    void jobPollRunsUntilReady()
    {
        // Each request takes the next reply in the list, so the page sees queued, running and
        // ready in turn. The first two keep the poll going and the third ends it.
        f.server->onSequence("GET", stemsPath(),
                             {stemsReply(false, "queued"), stemsReply(false, "running"),
                              stemsReply(true, "ready", {{"vocals_url", "http://h/stems/1/vocals.mp3"}, {"drums_url", QJsonValue()}})});
        QVERIFY(f.playQueue({1}));
        open();
        QVERIFY(stemsAnswered(1));
        QCOMPARE(screen->status(), QStringLiteral("queued"));
        QVERIFY(screen->polling());
        QCOMPARE(text("karaokeStatus"), KaraokeStemScreen::statusText("queued"));
        QVERIFY(text("karaokeStatus").endsWith(QStringLiteral("Status: queued")));
        // isVisibleTo() asks whether the button would show if the page did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(button("enqueueButton")->isVisibleTo(screen));
        // One millisecond short of the interval there must be no second request; the next
        // millisecond sets it off. This pins the interval from both sides.
        f.settle(KaraokeStemScreen::kPollMs - 1);
        QCOMPARE(f.server->count("GET", stemsPath()), 1);
        f.settle(1);
        QVERIFY(stemsAnswered(2));
        QCOMPARE(screen->status(), QStringLiteral("running"));
        QVERIFY(screen->polling());
        f.settle(KaraokeStemScreen::kPollMs);
        QVERIFY(stemsAnswered(3));
        QCOMPARE(screen->status(), QStringLiteral("ready"));
        QVERIFY(!screen->polling());
        QCOMPARE(text("karaokeStatus"), QStringLiteral("Demucs stems ready — open a stem or mute buses for karaoke mix."));
        QVERIFY(!button("enqueueButton")->isVisibleTo(screen));
        QCOMPARE(screen->stemUrl("vocals"), std::optional<QString>(QStringLiteral("http://h/stems/1/vocals.mp3")));
        // A null address counts as no address, so the drums have no URL and their label stays
        // hidden.
        QCOMPARE(screen->stemUrl("drums"), std::nullopt);
        auto *url = screen->findChild<PlainLabel *>(QStringLiteral("vocalsUrl"));
        QVERIFY(url->isVisibleTo(screen));
        QCOMPARE(url->text(), QStringLiteral("http://h/stems/1/vocals.mp3"));
        QVERIFY(!screen->findChild<PlainLabel *>(QStringLiteral("drumsUrl"))->isVisibleTo(screen));
        // Three more intervals on the clock, then 100 ms of waiting, so that a request from a poll
        // still alive would have arrived before the count is checked.
        f.settle(3 * KaraokeStemScreen::kPollMs);
        f.until([] { return false; }, 100);
        QCOMPARE(f.server->count("GET", stemsPath()), 3);
    }

    void otherStatusStopsThePoll_data()
    {
        QTest::addColumn<QJsonValue>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("failed") << QJsonValue("failed") << QStringLiteral("failed");
        // A job with a null status is shown as "none", just like a missing job.
        QTest::newRow("no status") << QJsonValue() << QStringLiteral("none");
    }

    void otherStatusStopsThePoll()
    {
        QFETCH(QJsonValue, status);
        QFETCH(QString, shown);
        // The third reply must never be fetched. If the poll went on after the second one, the
        // status would turn back to "running" and the count would pass 2.
        f.server->onSequence("GET", stemsPath(), {stemsReply(false, "running"), stemsReply(false, status), stemsReply(false, "running")});
        QVERIFY(f.playQueue({1}));
        open();
        QVERIFY(stemsAnswered(1));
        QVERIFY(screen->polling());
        f.settle(KaraokeStemScreen::kPollMs);
        QVERIFY(stemsAnswered(2));
        QCOMPARE(screen->status(), shown);
        QVERIFY(text("karaokeStatus").endsWith(QStringLiteral("Status: ") + shown));
        QVERIFY(!screen->polling());
        f.settle(3 * KaraokeStemScreen::kPollMs);
        f.until([] { return false; }, 100);
        QCOMPARE(f.server->count("GET", stemsPath()), 2);
    }

    void failedRefreshIsUnavailable()
    {
        f.server->on("GET", stemsPath(), FakeResponse::json(QJsonObject{{"detail", "down"}}, 500));
        QVERIFY(f.playQueue({1}));
        open();
        QVERIFY(stemsAnswered(1));
        // A failed request has its own status and is not mistaken for "none", which means that the
        // server answered and there is no job.
        QCOMPARE(screen->status(), QStringLiteral("unavailable"));
        QVERIFY(text("karaokeStatus").endsWith(QStringLiteral("Status: unavailable")));
    }

    void enqueueStartsThePoll()
    {
        QVERIFY(f.playQueue({1}));
        open();
        QVERIFY(stemsAnswered(1));
        QCOMPARE(screen->status(), QStringLiteral("none"));
        QVERIFY(!screen->polling());
        // The route changes before the click because the page asks for the status again once the
        // job is posted. Request 1 came from opening the page, request 2 follows the post and
        // request 3 comes from the poll.
        f.server->on("GET", stemsPath(), stemsReply(false, "queued"));
        QTest::mouseClick(button("enqueueButton"), Qt::LeftButton);
        QVERIFY(stemsAnswered(2));
        const auto posts = f.server->requests("POST", "/api/stems/jobs");
        QCOMPARE(posts.size(), 1);
        // The outer parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the macro argument at the comma.
        QCOMPARE(posts.first().json().toObject(), (QJsonObject{{"track_id", 1}}));
        QCOMPARE(screen->status(), QStringLiteral("queued"));
        QVERIFY(screen->polling());
        f.settle(KaraokeStemScreen::kPollMs);
        QVERIFY(stemsAnswered(3));
    }

    void enqueueFailureSays()
    {
        f.server->on("POST", "/api/stems/jobs", FakeResponse::json(QJsonObject{{"detail", "No GPU worker"}}, 500));
        QVERIFY(f.playQueue({1}));
        open();
        QVERIFY(stemsAnswered(1));
        QTest::mouseClick(button("enqueueButton"), Qt::LeftButton);
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QStringLiteral("Enqueue failed · No GPU worker"));
        // After a failed post the page keeps the status it had and does not start to poll for a
        // job that was not made.
        QCOMPARE(screen->status(), QStringLiteral("none"));
        QVERIFY(!screen->polling());
    }

    // A sample is 55 + 40 * r with vocals on and 25 + 35 * r with vocals off, for r from 0 up to
    // but not including 1. So r = 0.5 gives 75 with vocals, and 0.9999999 comes close enough to
    // the upper end to be shown as 95 or 60.
    void scoreStaysInRange_data()
    {
        QTest::addColumn<bool>("vocals");
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("expected");
        QTest::newRow("vocals, low") << true << 0.0 << 55;
        QTest::newRow("vocals, high") << true << 0.9999999 << 95;
        QTest::newRow("vocals, middle") << true << 0.5 << 75;
        QTest::newRow("instrumental, low") << false << 0.0 << 25;
        QTest::newRow("instrumental, high") << false << 0.9999999 << 60;
    }

    void scoreStaysInRange()
    {
        QFETCH(bool, vocals);
        QFETCH(double, r);
        QFETCH(int, expected);
        // A constant source makes all samples equal, so the score after five samples must equal
        // the value of a single one.
        KaraokeStemScreen::randomSource() = [r]() { return r; };
        QVERIFY(f.playQueue({1}));
        open();
        QVERIFY(stemsAnswered(1));
        // Switched off before the start, so that all five samples are taken in the lower range.
        if (!vocals)
            screen->toggleStem(QStringLiteral("vocals"));
        QTest::mouseClick(button("startButton"), Qt::LeftButton);
        QVERIFY(screen->scoring());
        QVERIFY(!button("startButton")->isEnabled());
        QVERIFY(button("stopButton")->isEnabled());
        QCOMPARE(text("scoreLine"), QStringLiteral("Live 0 · 0s"));
        f.settle(5 * KaraokeStemScreen::kSampleMs);
        QCOMPARE(screen->sampleCount(), 5);
        // The score keeps its fraction: 0.9999999 gives about 94.999996, not exactly 95, hence the
        // tolerance. Only the label and the posted score are whole numbers.
        QVERIFY(qAbs(screen->score() - expected) < 0.01);
        QCOMPARE(text("scoreLine"), QStringLiteral("Live %1 · 2s").arg(expected));
        QTest::mouseClick(button("stopButton"), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.server->count("POST", "/api/gamify/karaoke/score") == 1; }));
        const QJsonObject body = f.server->requests("POST", "/api/gamify/karaoke/score").first().json().toObject();
        QCOMPARE(body.keys().size(), 4);
        QCOMPARE(body.value("track_id").toInteger(), 1);
        // toInteger() returns 0 for a number with a fraction, so this also checks that the score
        // was rounded before it was sent. The accuracy is the score as a share of 100, such as
        // 0.75 for 75.
        QCOMPARE(body.value("score").toInteger(), expected);
        QVERIFY(qAbs(body.value("accuracy").toDouble() - expected / 100.0) < 0.001);
        QCOMPARE(body.value("samples").toInteger(), 5);
        QCOMPARE(text("scoreLine"), QStringLiteral("Score %1").arg(expected));
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QStringLiteral("Karaoke score %1 · Zell Coins updated").arg(expected));
        // Ten more sample periods after the stop must add nothing to the five samples.
        f.settle(10 * KaraokeStemScreen::kSampleMs);
        QCOMPARE(screen->sampleCount(), 5);
    }

    void defaultRandomSourceStaysInRange()
    {
        QVERIFY(f.playQueue({1}));
        open();
        screen->startScore();
        for (int i = 0; i < 50; ++i) {
            f.settle(KaraokeStemScreen::kSampleMs);
            // The upper bound is exclusive because r stays below 1. Checking after each of the 50
            // samples catches a single bad value that a later one could hide.
            QVERIFY(screen->score() >= 55 && screen->score() < 95);
        }
        QCOMPARE(screen->sampleCount(), 50);
    }

    void stopRightAfterStartPostsZero()
    {
        QVERIFY(f.playQueue({1}));
        open();
        screen->startScore();
        // One millisecond before the first sample is due, so the score is stopped with no samples
        // at all.
        f.settle(KaraokeStemScreen::kSampleMs - 1);
        QVERIFY(f.finish(screen->stopAndSubmit()));
        const QJsonObject body = f.server->requests("POST", "/api/gamify/karaoke/score").first().json().toObject();
        // A score that was started is posted even when it is empty. With nothing to average, both
        // score and accuracy must come out as 0.
        QCOMPARE(body, (QJsonObject{{"track_id", 1}, {"score", 0}, {"accuracy", 0.0}, {"samples", 0}}));
    }

    void failedPostSaysNotSubmitted()
    {
        f.server->on("POST", "/api/gamify/karaoke/score", FakeResponse::json(QJsonObject{{"detail", "Scores are closed"}}, 500));
        KaraokeStemScreen::randomSource() = []() { return 0.5; };
        QVERIFY(f.playQueue({1}));
        open();
        screen->startScore();
        f.settle(2 * KaraokeStemScreen::kSampleMs);
        QVERIFY(f.finish(screen->stopAndSubmit()));
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QStringLiteral("Score not submitted · Scores are closed"));
        // The failure changes only the message. The result, 55 + 40 * 0.5 = 75, stays on the page.
        QCOMPARE(text("scoreLine"), QStringLiteral("Score 75"));
        // Nothing about the score is kept in the preferences after the failed post.
        QVERIFY(!Preferences::instance().keys().join(' ').contains(QStringLiteral("score")));
    }

    void followsThePlayerToTheNextTrack()
    {
        f.server->on("GET", "/api/stems/tracks/2", stemsReply(true, "ready", {{"bass_url", "http://h/2/bass.mp3"}}));
        QVERIFY(f.playQueue({1, 2}));
        open();
        QVERIFY(stemsAnswered(1));
        QCOMPARE(screen->trackId(), std::optional<qint64>(1));
        // The page is not told about the skip directly. It has to notice the change in the player,
        // take over the new track id and ask the server about track 2.
        QVERIFY(f.finish(f.player->skip()));
        f.settle();
        QVERIFY(f.until([&] { return screen->status() == QLatin1String("ready"); }));
        QCOMPARE(screen->trackId(), std::optional<qint64>(2));
        QCOMPARE(text("karaokeTrack"), QStringLiteral("Track 2 · Artist 2"));
        QCOMPARE(screen->stemUrl("bass"), std::optional<QString>(QStringLiteral("http://h/2/bass.mp3")));
    }

    // A reply for the track that was playing before must not land on the
    // next one: neither its status nor its stem addresses.
    void aLateReplyForThePreviousTrackIsDropped()
    {
        FakeResponse late = stemsReply(true, "ready", {{"vocals_url", "http://h/1/vocals.mp3"}});
        late.delayMs = 300;
        f.server->on("GET", stemsPath(), late);
        f.server->on("GET", "/api/stems/tracks/2", stemsReply(false, "queued"));
        QVERIFY(f.playQueue({1, 2}));
        open();
        // Waits only for the request to arrive. stemsAnswered() would use up another 150 ms of the
        // 300 ms delay, and the skip has to happen while the reply is still on its way.
        QVERIFY(f.until([&] { return f.server->count("GET", stemsPath()) == 1; }));
        QVERIFY(f.finish(f.player->skip()));
        f.settle();
        QVERIFY(f.until([&] { return screen->status() == QLatin1String("queued"); }));
        // By now the late reply has come in. Had it been accepted, the status would be "ready",
        // the poll would have stopped and the vocals address would be showing.
        f.waitPastDelay(300);
        f.settle();
        QCOMPARE(screen->trackId(), std::optional<qint64>(2));
        QCOMPARE(screen->status(), QStringLiteral("queued"));
        QVERIFY(screen->polling());
        QCOMPARE(screen->stemUrl("vocals"), std::optional<QString>());
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("vocalsUrl"))->isHidden());
    }

    // A job queued for the previous track does not make the next one look
    // queued, nor start polling for it.
    void aJobQueuedForThePreviousTrackLeavesTheNextAlone()
    {
        FakeResponse slowPost = FakeResponse::json(QJsonObject{{"ok", true}});
        slowPost.delayMs = 300;
        f.server->on("POST", "/api/stems/jobs", slowPost);
        f.server->on("GET", "/api/stems/tracks/2", FakeResponse::json(QJsonObject{{"ready", false}, {"job", QJsonValue()}}));
        QVERIFY(f.playQueue({1, 2}));
        open();
        QVERIFY(stemsAnswered(1));
        QTest::mouseClick(button("enqueueButton"), Qt::LeftButton);
        // The post must have reached the server before the skip, so that its reply comes back
        // while track 2 is the current one.
        QVERIFY(f.until([&] { return f.server->count("POST", "/api/stems/jobs") == 1; }));
        QVERIFY(f.finish(f.player->skip()));
        f.settle();
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/stems/tracks/2") == 1; }));
        f.waitPastDelay(300);
        f.settle();
        QCOMPARE(screen->trackId(), std::optional<qint64>(2));
        QCOMPARE(screen->status(), QStringLiteral("none"));
        QVERIFY(!screen->polling());
        // The answer to the post does not lead to another request for track 1 either; the only one
        // is from opening the page.
        QCOMPARE(f.server->count("GET", stemsPath()), 1);
    }

    void closedWhileRepliesArePending()
    {
        FakeResponse slow = stemsReply(false, "queued");
        slow.delayMs = 300;
        f.server->on("GET", stemsPath(), slow);
        FakeResponse slowPost = FakeResponse::json(QJsonObject{{"ok", true}});
        slowPost.delayMs = 300;
        f.server->on("POST", "/api/gamify/karaoke/score", slowPost);
        f.server->on("POST", "/api/stems/jobs", slowPost);
        QVERIFY(f.playQueue({1}));
        open();
        QVERIFY(f.until([&] { return f.server->count("GET", stemsPath()) == 1; }));
        screen->startScore();
        // Neither call is waited for, since f.finish() would hold the test until the delayed
        // replies were in. The page is to be closed while the status request and both posts are
        // open.
        fireAndForget(screen->stopAndSubmit());
        fireAndForget(screen->enqueueStems(1));
        QVERIFY(f.until([&] { return f.server->count("POST", "/api/gamify/karaoke/score") == 1; }));
        f.nav->pop();
        f.settle();
        // The page has to be really deleted, not just hidden, before the replies arrive; otherwise
        // the rest would not test a closed page.
        QVERIFY(f.until([&] { return screen.isNull(); }));
        f.waitPastDelay(300);
        f.settle(3 * KaraokeStemScreen::kPollMs);
        // The replies reach a page that no longer exists: no message may appear, and neither the
        // poll nor the finished enqueue may send another status request.
        QVERIFY(f.snack().isEmpty());
        QCOMPARE(f.server->count("GET", stemsPath()), 1);
    }
};

QTEST_MAIN(KaraokeStemScreenTest)
#include "test_karaoke_stem_screen.moc"
