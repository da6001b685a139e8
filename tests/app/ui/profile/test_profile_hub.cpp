// The Profile tab: its two forms, the privacy switches (loaded before they
// can change, saved one at a time), the overview and the account card.
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "page_rig.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/theme_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/account/auth_gate.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/profile/profile_overview.h"
#include "ui/profile/profile_screen.h"
#include "ui/profile/profile_settings.h"
#include "ui/widgets/busy_button.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QtTest>

namespace {
using Flags = QList<bool>;

// Invalid JSON, or JSON whose top level is not an object, gives an empty object.
QJsonObject parsed(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// Needs three flags, in the row order of privacySwitch(): public_profile is row 0, share_activity
// row 1 and listen_report row 2.
QJsonObject flagsJson(const Flags &flags)
{
    return QJsonObject{{"public_profile", flags[0]}, {"share_activity", flags[1]}, {"listen_report", flags[2]}};
}
} // namespace

class ProfileHubTest : public QObject, public PageRig {
    Q_OBJECT

    QPointer<ProfileScreen> profile;

    // Signs in through the backend; the account's details come from `me`.
    bool signIn(const QJsonObject &me = QJsonObject{{"username", "demo"}, {"display_name", "Demo Listener"}})
    {
        // Registered before the login starts, since the sign-in below is answered by these two
        // routes.
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-demo"}}));
        server->on("GET", "/api/auth/me", FakeResponse::json(me));
        TaskRunner<void> run(auth->login("demo", "demo-password-1", "en"));
        return run.wait() && !run.outcome().error && auth->signedIn();
    }

    // The tab in a window, past its first frame.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent, so the tab goes with it unless a test deletes it first.
        profile = new ProfileScreen(window.get());
        layout->addWidget(profile);
        window->resize(900, 700);
        window->show();
        // Lets the event loop run, so that work started by showing the tab gets under way.
        turn();
    }

    // A request made now with the same delay comes back after every delayed
    // reply sent before it.
    void waitPastDelay(int delayMs)
    {
        // Sent last with an equal delay, the probe falls due after the earlier replies: one sent
        // 10 ms before with a 300 ms delay is due 10 ms ahead of it.
        FakeResponse probe = FakeResponse::json(QJsonObject{});
        probe.delayMs = delayMs;
        server->on("GET", "/api/probe", probe);
        TaskRunner<JsonValue> run(api->get("/api/probe"));
        QVERIFY(run.wait());
        // One more turn lets the receivers of those replies act before the test looks at the
        // result.
        turn();
    }

    // Reads the widgets and not the server, so it shows what the user sees even while a save is
    // pending.
    Flags switches() const
    {
        Flags flags;
        for (int row = 0; row < 3; ++row)
            flags.append(profile->privacySwitch(row)->isChecked());
        return flags;
    }

    bool switchesEnabled() const
    {
        for (int row = 0; row < 3; ++row) {
            if (!profile->privacySwitch(row)->isEnabled())
                return false;
        }
        return true;
    }

    // Searches from the window and not from the tab, so it still works after a test has deleted
    // the tab. Empty means no message is showing.
    QString snack() const
    {
        SnackBarHost *host = window ? window->findChild<SnackBarHost *>() : nullptr;
        return host && host->isShowing() ? host->currentText() : QString();
    }

    // The trailing slash matters: /api/me/privacy and /api/me/overview count, while the sign-in's
    // own /api/auth/me does not.
    int meRequests() const
    {
        int count = 0;
        for (const RecordedRequest &r : server->requests())
            count += r.path.startsWith("/api/me/") ? 1 : 0;
        return count;
    }

    // Takes expected texts from the app's English table, so a change of wording does not break the
    // tests. It matches the English setting made in init().
    static QString en(const char *key) { return AppStrings("en").t(QString::fromLatin1(key)); }

private Q_SLOTS:
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        // Comes first because the lines below use the rig's client and scope.
        setUpRig({.manualClock = true, .english = true});
        // No saved sign-in to restore: each test signs in (or not) itself.
        ApiClient *client = api.get();
        // The states are created on first use. The lambda holds a copy of the client pointer, so
        // the client has to outlive whatever is made from it.
        scope->provideLazy<FavoriteState>([client] { return new FavoriteState(client); });
        // The second callback starts the loading of the locale without waiting for it.
        scope->provideLazy<LocaleState>([] { return new LocaleState(); }, [](LocaleState *l) { fireAndForget(l->bootstrap()); });
        scope->provideLazy<ThemeState>([client] { return new ThemeState(client); });
    }

    void cleanup()
    {
        tearDownRig();
    }

    // Signed out, the tab shows the gate, the form tiles and the palettes, and asks the server for
    // nothing personal. Signing in must then change the open tab without reopening it.
    void signedOutListsTheFormTilesAndPalettes()
    {
        open();
        QTRY_VERIFY(profile->gate());
        turn();
        QCOMPARE(meRequests(), 0);
        QWidget *list = profile->list();
        QVERIFY(list);
        QCOMPARE(list->findChildren<AuthGate *>().size(), qsizetype(1));
        QCOMPARE(list->findChildren<ProfileTile *>().size(), qsizetype(4));
        QCOMPARE(list->findChildren<PalettePicker *>().size(), qsizetype(1));
        // These belong to the signed-in form, so finding one here would mean that the two forms
        // were mixed.
        QVERIFY(list->findChildren<UiLanguagePicker *>().isEmpty());
        QVERIFY(list->findChildren<LyricsLanguagePicker *>().isEmpty());
        QVERIFY(list->findChildren<AccountActions *>().isEmpty());
        QVERIFY(list->findChildren<ToggleSwitch *>().isEmpty());
        QVERIFY(!profile->accountHeader());
        QVERIFY(!profile->overview());
        // The gate comes first, the palettes last.
        auto *column = qobject_cast<QVBoxLayout *>(list->layout());
        QVERIFY(column->itemAt(0)->widget() == profile->gate());
        QVERIFY(column->itemAt(column->count() - 1)->widget()->findChild<PalettePicker *>());

        // Signing in while the tab shows loads the flags then.
        server->on("GET", "/api/me/privacy", FakeResponse::json(QJsonObject{{"listen_report", false}}));
        QVERIFY(signIn());
        QTRY_VERIFY(profile->privacyLoaded());
        QVERIFY(!profile->gate());
        QCOMPARE(switches(), (Flags{true, true, false}));
        QVERIFY(switchesEnabled());
        // One request for each address: the change of form must not load the same data twice.
        QCOMPARE(server->count("GET", "/api/me/privacy"), 1);
        QCOMPARE(server->count("GET", "/api/me/overview"), 1);
    }

    void privacyReplySetsTheSwitches_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Flags>("shown");
        // Only a real JSON false turns a switch off. The text "false", null and the number 0 in
        // the next rows leave it on, just like a missing field.
        QTest::newRow("only the profile off") << QByteArray("{\"public_profile\":false}") << Flags{false, true, true};
        QTest::newRow("the text false") << QByteArray("{\"share_activity\":\"false\"}") << Flags{true, true, true};
        QTest::newRow("null and a number") << QByteArray("{\"public_profile\":null,\"listen_report\":0}") << Flags{true, true, true};
        QTest::newRow("all off") << QByteArray("{\"public_profile\":false,\"share_activity\":false,\"listen_report\":false}")
                                 << Flags{false, false, false};
    }
    void privacyReplySetsTheSwitches()
    {
        QFETCH(QByteArray, reply);
        QFETCH(Flags, shown);
        server->on("GET", "/api/me/privacy", FakeResponse::json(parsed(reply)));
        // Here the sign-in precedes the tab, so the flags are loaded on opening, unlike in
        // signedOutListsTheFormTilesAndPalettes.
        QVERIFY(signIn());
        open();
        QTRY_VERIFY(profile->privacyLoaded());
        QCOMPARE(switches(), shown);
        QVERIFY(switchesEnabled());
        QVERIFY(!profile->privacyRetry()->isVisible());
    }

    void turningOneSwitchSendsAllThree()
    {
        server->on("GET", "/api/me/privacy", FakeResponse::json(QJsonObject{}));
        server->on("PUT", "/api/me/privacy", FakeResponse::json(QJsonObject{}));
        QVERIFY(signIn());
        open();
        QTRY_VERIFY(profile->privacyLoaded());
        profile->privacySwitch(1)->click();
        // Checked before waiting for the reply: the switch moves at once and the save follows.
        QCOMPARE(switches(), (Flags{true, false, true}));
        QTRY_COMPARE(snack(), en("privacy.saved"));
        const QList<RecordedRequest> puts = server->requests("PUT", "/api/me/privacy");
        QCOMPARE(puts.size(), qsizetype(1));
        // The body holds the two untouched flags as well, so the server gets the full state and
        // not just the change.
        QCOMPARE(parsed(puts.first().body), flagsJson({true, false, true}));
    }

    void failedLoadSendsNothingUntilRetried()
    {
        // Answers in turn: the first load fails with a 500 and the retry succeeds.
        server->onSequence("GET", "/api/me/privacy",
                           {FakeResponse::json(QJsonObject{{"detail", "down"}}, 500),
                            FakeResponse::json(QJsonObject{{"share_activity", false}})});
        server->on("PUT", "/api/me/privacy", FakeResponse::json(QJsonObject{}));
        QVERIFY(signIn());
        open();
        QTRY_VERIFY(profile->privacyRetry()->isVisible());
        QVERIFY(!profile->privacyLoaded());
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!profile->privacySwitch(row)->isEnabled());
            // Mouse and keyboard are both tried, as either could set off a save. A save now would
            // overwrite the user's real flags with the placeholder state, where all three are on.
            profile->privacySwitch(row)->click();
            QTest::keyClick(profile->privacySwitch(row), Qt::Key_Space);
        }
        // Gives a wrongly sent request the chance to go out before the count is taken.
        turn();
        QCOMPARE(switches(), (Flags{true, true, true}));
        QCOMPARE(server->count("PUT", "/api/me/privacy"), 0);

        profile->privacyRetry()->click();
        QTRY_VERIFY(profile->privacyLoaded());
        QCOMPARE(switches(), (Flags{true, false, true}));
        QVERIFY(switchesEnabled());
        QVERIFY(!profile->privacyRetry()->isVisible());
        QCOMPARE(server->count("GET", "/api/me/privacy"), 2);
        // Setting the switches from the loaded reply must not be mistaken for a user's change and
        // saved back.
        QCOMPARE(server->count("PUT", "/api/me/privacy"), 0);
    }

    // Starting from all on, the first click sends false, true, true. During its slow reply three
    // more clicks lead to true, false, false, and these must go out as one second save, giving two
    // requests for four clicks.
    void rapidTogglesAreSavedOneAtATime()
    {
        server->on("GET", "/api/me/privacy", FakeResponse::json(QJsonObject{}));
        // The first save is slow, later ones quick; the server keeps what it
        // was sent and notes a save that came while another was unanswered.
        QJsonObject stored;
        int received = 0;
        int overlapping = 0;
        qint64 busyUntil = 0;
        // The handler uses the locals by reference, so it is good only while this function runs.
        server->on("PUT", "/api/me/privacy", [&](const RecordedRequest &r) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // `busyUntil` is when the previous reply is due. A request arriving earlier means two
            // saves were open at once.
            if (now < busyUntil)
                ++overlapping;
            stored = r.json().toObject();
            FakeResponse reply = FakeResponse::json(stored);
            // Counts the request and picks its delay in one step: 400 ms for the first, 20 ms from
            // the second on.
            reply.delayMs = ++received == 1 ? 400 : 20;
            busyUntil = now + reply.delayMs;
            return reply;
        });
        QVERIFY(signIn());
        open();
        QTRY_VERIFY(profile->privacyLoaded());

        profile->privacySwitch(0)->click();
        // The first save must be under way before the next clicks, or they could be folded into it
        // and the queueing would go untested.
        QVERIFY(until([&]() { return received == 1; }));
        profile->privacySwitch(1)->click();
        profile->privacySwitch(0)->click();
        profile->privacySwitch(2)->click();
        QCOMPARE(switches(), (Flags{true, false, false}));
        QVERIFY(until([&]() { return received == 2 && snack() == en("privacy.saved"); }));
        // Leaves time for an unwanted third save to arrive before the count is checked.
        waitPastDelay(100);
        QCOMPARE(received, 2);
        QCOMPARE(overlapping, 0);
        // The last body received must equal what is on screen, so no click was lost on the way.
        QCOMPARE(stored, flagsJson(switches()));
    }

    void failedSaveShowsTheMessageAndKeepsTheSwitch()
    {
        server->on("GET", "/api/me/privacy", FakeResponse::json(QJsonObject{}));
        server->on("PUT", "/api/me/privacy", FakeResponse::json(QJsonObject{{"detail", "Token expired"}}, 401));
        // What the backend client makes of that reply.
        TaskRunner<JsonValue> probe(api->put("/api/me/privacy", JsonMap()));
        QVERIFY(probe.wait() && probe.outcome().error);
        const QString message = formatApiError(probe.outcome().error);
        // An empty message would equal the result of snack() with nothing showing, and the
        // comparison below would then pass without any message.
        QVERIFY(!message.isEmpty());

        QVERIFY(signIn());
        open();
        QTRY_VERIFY(profile->privacyLoaded());
        profile->privacySwitch(2)->click();
        QTRY_COMPARE(snack(), message);
        // The switch stays where the user put it; a failed save does not turn it back.
        QCOMPARE(switches(), (Flags{true, true, false}));
        // One request is the probe above and the other is the switch's save, so the failure was
        // not retried.
        QCOMPARE(server->count("PUT", "/api/me/privacy"), 2);
    }

    void overviewShowsFiguresOrDefaults_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("stats");
        QTest::addColumn<bool>("report");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("figures"); // all time, this week, plays

        // The figures for a listen block that is missing or unusable: a dash for each of the two
        // labels and 0 plays.
        const QStringList none{"\u2014", "\u2014", "0"};
        QTest::newRow("empty") << QByteArray("{}") << QStringList{"0", "0", "0"} << true << QString() << none;
        // A report turned off is hidden, but its line still exists with the default figures. The
        // follower and like counts that were left out become 0.
        QTest::newRow("report off") << QByteArray("{\"social\":{\"following\":3},\"listen\":{\"enabled\":false}}")
                                    << QStringList{"3", "0", "0"} << false << QString() << none;
        // The tags in the summary must come back unchanged from summary(), neither stripped nor
        // escaped.
        QTest::newRow("full")
            << QByteArray("{\"social\":{\"following\":12,\"followers\":4,\"likes_received\":1500},\"summary\":\"Late <b>jazz</b>\","
                          "\"listen\":{\"enabled\":true,\"total\":{\"label\":\"42 h\"},\"week\":{\"label\":\"3 h\"},\"plays\":310}}")
            << QStringList{"12", "4", "1500"} << true << QString("Late <b>jazz</b>") << QStringList{"42 h", "3 h", "310"};
        // Each value has the wrong type and falls back by itself. The text "false" does not turn
        // the report off, a plain text instead of an object gives a dash, and the text "9" gives 0
        // plays.
        QTest::newRow("mistyped")
            << QByteArray("{\"social\":[1,2],\"summary\":5,"
                          "\"listen\":{\"enabled\":\"false\",\"total\":\"42 h\",\"week\":{\"label\":7},\"plays\":\"9\"}}")
            << QStringList{"0", "0", "0"} << true << QString() << none;
        // The text "7", null and true are not converted to numbers, and an array in place of the
        // listen object acts like a missing one.
        QTest::newRow("counters not numbers")
            << QByteArray("{\"social\":{\"following\":\"7\",\"followers\":null,\"likes_received\":true},\"listen\":[]}")
            << QStringList{"0", "0", "0"} << true << QString() << none;
    }
    void overviewShowsFiguresOrDefaults()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, stats);
        QFETCH(bool, report);
        QFETCH(QString, summary);
        QFETCH(QStringList, figures);
        server->on("GET", "/api/me/overview", FakeResponse::json(parsed(reply)));
        QVERIFY(signIn());
        open();
        // The overview does not exist until its reply has arrived, so it is polled for before the
        // pointer is used.
        QTRY_VERIFY(profile->overview());
        ProfileOverview *overview = profile->overview();
        QVERIFY(overview->isVisible());
        QCOMPARE(overview->statValues(), stats);
        QCOMPARE(overview->reportShown(), report);
        QCOMPARE(overview->summary(), summary);
        // Rebuilds the whole line. For the full row that is the total label with 42 h, the week
        // label with 3 h and a bare 310, separated by middle dots.
        const QString line = en("me.kpi.total") + ": " + figures[0] + " \u00b7 " + en("me.kpi.week") + ": " + figures[1]
                             + " \u00b7 " + figures[2];
        QCOMPARE(overview->reportLine(), line);
    }

    void avatarShowsTheFirstCharacter_data()
    {
        QTest::addColumn<QJsonObject>("me");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("handle");
        QTest::newRow("lower-case") << QJsonObject{{"username", "mia"}, {"display_name", "mia rose"}} << "M" << "mia rose" << "@mia";
        // The name line falls back to the username, but the letter does not: "liwei" still gives
        // "C". The next row shows that an empty display name is treated like a missing one.
        QTest::newRow("no display name") << QJsonObject{{"username", "liwei"}} << "C" << "liwei" << "@liwei";
        QTest::newRow("empty display name") << QJsonObject{{"username", "liwei"}, {"display_name", ""}} << "C" << "liwei" << "@liwei";
        // One visible character made of three code points, which take five UTF-16 units. Taking
        // the first QChar would cut it apart.
        QTest::newRow("emoji") << QJsonObject{{"username", "star"}, {"display_name", "\U0001F469\u200D\U0001F3A4 Star"}}
                               << "\U0001F469\u200D\U0001F3A4" << "\U0001F469\u200D\U0001F3A4 Star" << "@star";
        // The letter is a plain e followed by a combining accent. Both must be kept, with the e in
        // upper case.
        QTest::newRow("combining mark") << QJsonObject{{"username", "emile"}, {"display_name", "e\u0301mile"}} << "E\u0301"
                                        << "e\u0301mile" << "@emile";
    }
    void avatarShowsTheFirstCharacter()
    {
        QFETCH(QJsonObject, me);
        QFETCH(QString, letter);
        QFETCH(QString, name);
        QFETCH(QString, handle);
        QVERIFY(signIn(me));
        open();
        // Checked without polling: the account is known once signIn() returns, so the header must
        // be there when the tab opens.
        QVERIFY(profile->accountHeader());
        QCOMPARE(profile->avatarLetter(), letter);
        QCOMPARE(profile->nameLine(), name);
        QCOMPARE(profile->handleLine(), handle);
    }

    void leavingDuringLoadsAndSavesLeavesNoTrace()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{});
        slow.delayMs = 300;
        server->on("GET", "/api/me/overview", slow);
        server->on("PUT", "/api/me/privacy", slow);
        // The first load answers at once, so a switch can be used. The second is slow, so that the
        // tab can be left while it is pending.
        server->onSequence("GET", "/api/me/privacy", {FakeResponse::json(QJsonObject{}), slow});
        QVERIFY(signIn());
        open();
        QTRY_VERIFY(profile->privacyLoaded());
        profile->privacySwitch(0)->click();
        // Deleting waits until the server has the save, so that its reply comes back to a tab that
        // is gone.
        QVERIFY(until([&]() { return server->count("PUT", "/api/me/privacy") == 1; }));
        // Deletes the tab but keeps the window, where a late message could still appear. The
        // QPointer becomes null by itself.
        delete profile.data();
        // Checking at once would prove nothing, as the delayed replies would still be on their
        // way.
        waitPastDelay(300);
        QCOMPARE(snack(), QString());

        // Coming back loads again; leaving before the reply is as quiet.
        profile = new ProfileScreen(window.get());
        window->layout()->addWidget(profile);
        turn();
        // The second load has reached the server but is not yet answered, which is the moment to
        // leave.
        QVERIFY(until([&]() { return server->count("GET", "/api/me/privacy") == 2; }));
        delete profile.data();
        waitPastDelay(300);
        QCOMPARE(snack(), QString());
    }
};

QTEST_MAIN(ProfileHubTest)
#include "test_profile_hub.moc"
