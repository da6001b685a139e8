/*
 * Drives a SocialRail against a fake HTTP server and checks what it shows, which requests it sends
 * and where its clicks lead. A test that needs the UI calls begin(), registers a reply and then
 * calls open(), because the rail sends its request as it opens. In the account-switch test the
 * reply uses the request's token as user name, so the rows on screen tell whose answer they came
 * from. The wording functions mixTitleOf() and ago() are tested directly, without fixture or
 * server. cleanup() runs after each test and takes down what begin() built.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "ui/social/friends_screen.h"
#include "ui/social/social_rail.h"
#include "ui/social/user_profile_screen.h"
#include "ui/widgets/busy_button.h"

#include <QJsonArray>
#include <QVBoxLayout>
#include <QtTest>

#include <ctime>

namespace {
const char *const kSocial = "/api/recs/social";

// The null display name makes the row fall back to the user name, which is why the tests expect
// "@mia" in its subtitle. The time carries no zone.
QJsonObject activity(const QString &user, const QJsonObject &track)
{
    return QJsonObject{{"username", user}, {"display_name", QJsonValue::Null}, {"avatar_url", QJsonValue::Null},
                       {"at", "2023-11-14 22:00:00"}, {"track", track}};
}

QJsonObject playlist(const QString &title, const QList<qint64> &ids)
{
    // The count is taken from the ids, so a card's owner line can be predicted: two ids give "@mia
    // · 2", one id gives "@mia · 1".
    return QJsonObject{{"title", title}, {"cover_url", QJsonValue::Null}, {"owner_username", "mia"},
                       {"track_count", ids.size()}, {"tracks", tracksJson(ids)}};
}

// A reply naming its account in every user name, with `plays` plays and
// `lists` playlists.
QJsonObject reply(const QString &who, int plays, int lists, const QJsonArray &mixTracks = tracksJson({1, 2}))
{
    // Track ids count up from 10, so the first play is "Song 10" whatever the number of plays.
    QJsonArray acts;
    for (int i = 0; i < plays; ++i)
        acts.append(activity(who, trackJson(10 + i)));
    QJsonArray pls;
    for (int i = 0; i < lists; ++i)
        pls.append(playlist(QStringLiteral("%1 list %2").arg(who).arg(i), {20, 21}));
    // The two mix titles differ on purpose: the English one contains the account name, the other
    // is fixed, so a test can tell both the account and the language from the title shown.
    return QJsonObject{{"signed_in", true}, {"friend_count", 2},
                       {"mix", QJsonObject{{"title", "好友"}, {"title_en", who + " mix"}, {"tracks", mixTracks}}},
                       {"activity", acts}, {"playlists", pls}};
}

// Takes the second word of the Authorization header, so "Bearer a" gives "a". A request without
// that header gives an empty string.
QString token(const RecordedRequest &r) { return QString::fromUtf8(r.header("Authorization")).section(QLatin1Char(' '), 1); }
} // namespace

class SocialRailTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Built on the fixture's api pointer. It is declared after the fixture, so it is also
    // destroyed before it.
    std::unique_ptr<AuthState> auth;
    // True between begin() and cleanup(). Tests that never call begin() leave it false, and
    // cleanup() then has nothing to take down.
    bool up = false;

    // Starts the fixture before AuthState, which needs its api, and provides AuthState before a
    // rail exists to look for it. Passing nullopt starts signed out. No notification is sent for
    // the token, as no rail is listening yet.
    void begin(const std::optional<QString> &account = QStringLiteral("a"))
    {
        f.setUp();
        auth = std::make_unique<AuthState>(f.api.get());
        f.scope->provide<AuthState>(auth.get());
        up = true;
        f.api->setToken(account);
    }

    // Answers the social path with one fixed reply, whoever asks. A delay keeps the rail in its
    // loading state long enough for a test to act in the middle of a load.
    void serve(const QJsonValue &value, int status = 200, int delayMs = 0)
    {
        FakeResponse response = FakeResponse::json(value, status);
        response.delayMs = delayMs;
        f.server->on("GET", kSocial, response);
    }

    // The token must change before the listeners are told: a listener that reloads at once would
    // otherwise still ask as the previous account.
    void switchTo(const std::optional<QString> &account)
    {
        f.api->setToken(account);
        auth->notifyListeners();
    }

    // Puts the rail on a page of its own and pushes that page. The stretch takes up the spare
    // height below the rail. The returned QPointer turns null if the rail is destroyed with its
    // page.
    QPointer<SocialRail> open(bool compact)
    {
        auto *page = new QWidget();
        auto *layout = new QVBoxLayout(page);
        QPointer<SocialRail> rail = new SocialRail(compact, page);
        layout->addWidget(rail);
        layout->addStretch(1);
        fireAndForget(f.nav->push(page));
        f.settle();
        return rail;
    }

    // Both conditions count: a rail that is reloading may still hold earlier data. The tests also
    // rely on data being set after a failed load, so this ends for error replies too.
    bool loaded(SocialRail *rail) { return f.until([&] { return rail->data().has_value() && !rail->loading(); }); }

    // Names the accounts whose plays are on screen, each once, in order of first appearance. A
    // rail without rows gives an empty list.
    static QStringList users(SocialRail *rail)
    {
        QStringList out;
        for (SocialActivityRow *row : rail->rows())
            out << row->username();
        out.removeDuplicates();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Away from UTC, so that times without a zone show how they are read.
        qputenv("TZ", "Asia/Tokyo");
        // Makes the C library read the changed TZ. Tokyo is nine hours ahead, so "2026-03-01
        // 11:55:00" wrongly read as local time would come out about nine hours old instead of "5m
        // ago".
        tzset();
    }

    // Runs after each test and each data row. The navigator goes first, and settling lets pending
    // deletions finish while AuthState still exists. AuthState then goes before the fixture whose
    // api it was given.
    void cleanup()
    {
        if (!up)
            return;
        f.nav.reset();
        f.settle();
        auth.reset();
        f.tearDown();
        up = false;
    }

    void accountChangesDuringALoad()
    {
        begin(QStringLiteral("a"));
        f.server->on("GET", kSocial, [](const RecordedRequest &r) {
            // Each account gets rows and a mix title under its own name. Only the first account's
            // answer is slow, so its load is still running when open() returns and the switches
            // happen.
            FakeResponse response = FakeResponse::json(reply(token(r), 2, 1));
            if (token(r) == QLatin1String("a"))
                response.delayMs = 300;
            return response;
        });
        QPointer<SocialRail> rail = open(true);
        QVERIFY(rail->loading());
        // Both switches happen without returning to the event loop. The middle account is already
        // replaced by the time a new load can matter, so it must cause no request.
        switchTo(QStringLiteral("b"));
        switchTo(QStringLiteral("c"));
        QStringList seen;
        // Collects the names at every poll rather than only at the end, so rows of a replaced
        // account that appear for a moment also fail the test.
        QVERIFY(f.until([&] {
            seen << users(rail);
            return rail->data().has_value() && !rail->loading();
        }));
        seen.removeDuplicates();
        QCOMPARE(seen, QStringList{QStringLiteral("c")});
        QCOMPARE(rail->mixTitleText(), QStringLiteral("c mix"));
        QVERIFY(rail->isVisible());
        QStringList asked;
        for (const RecordedRequest &r : f.server->requests("GET", kSocial))
            asked << token(r);
        // The late answer for "a" is dropped and a single new request is made for the latest
        // account, "c".
        QCOMPARE(asked, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

        // Signing out while a load runs empties the rail at once, for good.
        serve(reply(QStringLiteral("d"), 2, 1), 200, 300);
        switchTo(QStringLiteral("d"));
        QVERIFY(rail->loading());
        // The checks that follow run before any event is processed, so hiding and clearing must
        // happen inside the notification itself. The later ones wait out the 300 ms reply and
        // prove that it doesn't bring the rail back.
        switchTo(std::nullopt);
        QVERIFY(rail->isHidden());
        QVERIFY(!rail->data());
        QVERIFY(f.until([&] { return !rail->loading(); }));
        f.settle();
        QVERIFY(rail->isHidden());
        QVERIFY(!rail->data());
        QVERIFY(rail->rows().isEmpty());
    }

    void whatIsShown_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("playMix");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("link");

        // No friends, no plays, and a null where the playlist array would be, which must count as
        // no playlists.
        const QJsonObject empty{{"signed_in", true}, {"friend_count", 0}, {"activity", QJsonArray()}, {"playlists", QJsonValue::Null}};
        QJsonObject some = empty;
        some["friend_count"] = 3;
        QJsonObject junk = reply("mia", 2, 2);
        QJsonArray acts = junk["activity"].toArray();
        // Stray values go on both sides of the two real plays, and a null goes before the one real
        // playlist. Skipping them must leave 2 rows and 1 card, without losing the entries after
        // them.
        acts.insert(0, 7);
        acts.append("text");
        junk["activity"] = acts;
        junk["playlists"] = QJsonArray{QJsonValue::Null, playlist("<b>Bold</b>", {1})};

        // The body is a full reply, so the rail would show rows if it asked at all. Signed out it
        // must stay hidden and send no request.
        QTest::newRow("signed out") << false << QJsonValue(reply("x", 1, 1)) << 200 << true << false << "" << false << 0 << 0 << false;
        QTest::newRow("signed_in false") << true << QJsonValue(QJsonObject{{"signed_in", false}}) << 200 << true << false << ""
                                         << false << 0 << 0 << false;
        // The friend count picks the message when there is nothing to show: 0 invites the user to
        // add friends, 3 says they have been quiet.
        QTest::newRow("no friends") << true << QJsonValue(empty) << 200 << true << true << "Add friends to see what they are playing."
                                    << false << 0 << 0 << true;
        QTest::newRow("quiet friends") << true << QJsonValue(some) << 200 << false << true
                                       << "Your friends haven’t played anything lately." << false << 0 << 0 << false;
        // Compact mode cuts 8 plays to 5 rows and 6 playlists to 4 cards, and adds the link. The
        // full rail in the next row shows all of them and has no link.
        QTest::newRow("compact") << true << QJsonValue(reply("mia", 8, 6)) << 200 << true << true << "" << true << 5 << 4 << true;
        QTest::newRow("full") << true << QJsonValue(reply("mia", 8, 6)) << 200 << false << true << "" << true << 8 << 6 << false;
        QTest::newRow("non-objects skipped") << true << QJsonValue(junk) << 200 << false << true << "" << true << 2 << 1 << false;
        QTest::newRow("server error") << true << QJsonValue(QJsonObject{{"detail", "x"}}) << 500 << true << true
                                      << "Couldn’t load your friends’ activity." << false << 0 << 0 << false;
        // A 200 reply whose body is an array is treated like a failed load. In both failure rows
        // the rail stays visible with a message, but without the link even though it is compact.
        QTest::newRow("not an object") << true << QJsonValue(QJsonArray{1}) << 200 << true << true
                                       << "Couldn’t load your friends’ activity." << false << 0 << 0 << false;
    }

    void whatIsShown()
    {
        QFETCH(bool, signedIn);
        QFETCH(QJsonValue, body);
        QFETCH(int, status);
        QFETCH(bool, compact);
        QFETCH(bool, shown);
        QFETCH(QString, message);
        QFETCH(bool, playMix);
        QFETCH(int, rows);
        QFETCH(int, cards);
        QFETCH(bool, link);

        begin(signedIn ? std::optional<QString>(QStringLiteral("a")) : std::nullopt);
        serve(body, status);
        QPointer<SocialRail> rail = open(compact);
        // Signed out there is no load to wait for, and waiting would run into the timeout.
        if (signedIn)
            QVERIFY(loaded(rail));
        f.settle();
        QCOMPARE(f.server->count("GET", kSocial), signedIn ? 1 : 0);
        QCOMPARE(rail->isVisible(), shown);
        if (!shown) {
            // isVisible() is also false when a parent is hidden. isHidden() shows that the rail
            // itself was hidden.
            QVERIFY(rail->isHidden());
            return;
        }
        QCOMPARE(rail->messageText(), message);
        QCOMPARE(rail->playMixButton()->isVisible(), playMix);
        QCOMPARE(rail->rows().size(), rows);
        QCOMPARE(rail->cards().size(), cards);
        QCOMPARE(rail->seeAllLink()->isVisible(), link);
        if (status != 200 || !body.isObject() || message.startsWith("Couldn"))
            return;
        QCOMPARE(rail->headerText(), QStringLiteral("FROM YOUR FRIENDS"));
        QCOMPARE(rail->subtitleText(), QStringLiteral("What your friends have been playing lately"));
        // The 2 comes from the default mix tracks of reply(), ids 1 and 2.
        if (playMix)
            QCOMPARE(rail->playMixButton()->text(), QStringLiteral("Play mix · 2"));
        if (!rail->cards().isEmpty()) {
            SocialPlaylistCard *card = rail->cards().last();
            QCOMPARE(card->width(), SocialPlaylistCard::kWidth);
            // The number is the playlist's own track_count: the last card shows 2 in the full row
            // and 1 in the row with skipped entries.
            QCOMPARE(card->ownerText(), QStringLiteral("@mia · %1").arg(card->playlist().value(QStringLiteral("track_count")).toInteger()));
        }
        if (!rail->rows().isEmpty())
            QCOMPARE(rail->rows().first()->subtitleText(), QStringLiteral("@mia · played Song 10"));
        // Markup in a playlist title must be kept as literal characters.
        if (QTest::currentDataTag() == QLatin1String("non-objects skipped"))
            QCOMPARE(rail->cards().first()->titleText(), QStringLiteral("<b>Bold</b>"));
        // Comes last because the click replaces the current page, after which the rail is no
        // longer in front.
        if (link) {
            QTest::mouseClick(rail->seeAllLink(), Qt::LeftButton);
            f.settle();
            QVERIFY(qobject_cast<FriendsScreen *>(f.nav->currentPage()));
        }
    }

    void languageSwitchRelabelsWithoutReload()
    {
        begin();
        serve(reply("mia", 1, 1));
        QPointer<SocialRail> rail = open(false);
        QVERIFY(loaded(rail));
        QCOMPARE(rail->mixTitleText(), QStringLiteral("mia mix"));
        // The loaded reply holds both titles, so the rail can relabel itself from the data it has.
        // The request count at the end stays at 1.
        f.locale->setCode(QStringLiteral("zh"));
        f.settle();
        QCOMPARE(rail->mixTitleText(), QStringLiteral("好友"));
        QVERIFY(rail->headerText() != QStringLiteral("FROM YOUR FRIENDS"));
        QVERIFY(!rail->rows().first()->subtitleText().contains(QStringLiteral("played")));
        QCOMPARE(f.server->count("GET", kSocial), 1);
    }

    void mixTitle_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QJsonObject>("mix");
        QTest::addColumn<QString>("title");
        const QJsonObject both{{"title", "好友混音"}, {"title_en", "Friends picks"}};
        const QJsonObject zhOnly{{"title", "好友混音"}};
        const QJsonObject enOnly{{"title_en", "Friends picks"}, {"title", QJsonValue::Null}};
        const QJsonObject number{{"title", 42}};
        QTest::newRow("zh both") << "zh" << both << "好友混音";
        QTest::newRow("en both") << "en" << both << "Friends picks";
        QTest::newRow("zh title only") << "zh" << zhOnly << "好友混音";
        // A language other than English takes the plain title.
        QTest::newRow("fr title only") << "fr" << zhOnly << "好友混音";
        // title_en is used for English only. For "zh" the null title leads to the built-in text,
        // which is English here because the test passes English strings in every row.
        QTest::newRow("zh title_en only") << "zh" << enOnly << "Friends mix";
        QTest::newRow("en title_en only") << "en" << enOnly << "Friends picks";
        QTest::newRow("en neither") << "en" << QJsonObject() << "Friends mix";
        // A title that isn't text is converted, not rejected.
        QTest::newRow("number") << "en" << number << "42";
    }

    void mixTitle()
    {
        QFETCH(QString, locale);
        QFETCH(QJsonObject, mix);
        QFETCH(QString, title);
        QCOMPARE(SocialRail::mixTitleOf(JsonValue::fromJsonValue(mix).toMap(), locale, AppStrings(QStringLiteral("en"))), title);
    }

    void ago_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("date space time is UTC") << "2026-03-01 11:55:00" << "5m ago";
        // 18:00 at +08:00 is 10:00 UTC, two hours before the fixed noon.
        QTest::newRow("offset honoured") << "2026-03-01T18:00:00+08:00" << "2h ago";
        QTest::newRow("UTC with Z") << "2026-03-01T11:00:00Z" << "1h ago";
        // Text that can't be read as a time is shown as it is, with the outer spaces trimmed.
        QTest::newRow("not a date") << "  yesterday-ish " << "yesterday-ish";
        // A time slightly in the future, as from clocks that disagree, counts as now and gives no
        // negative age.
        QTest::newRow("30 s ahead") << "2026-03-01 12:00:30" << "just now";
        // Ages round down: 3599 seconds are 59 minutes, not an hour.
        QTest::newRow("59 min 59 s") << "2026-03-01 11:00:01" << "59m ago";
        QTest::newRow("just under a minute") << "2026-03-01 11:59:01" << "just now";
        QTest::newRow("exactly a day") << "2026-02-28 12:00:00" << "1d ago";
        // From here to noon on 1 March is 23 hours and 1 second, as February 2026 has 28 days.
        QTest::newRow("23 h") << "2026-02-28 12:59:59" << "23h ago";
    }

    void ago()
    {
        QFETCH(QString, at);
        QFETCH(QString, shown);
        // The current time is passed in, so the results don't depend on when the test runs.
        const qint64 now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        QCOMPARE(SocialRail::ago(AppStrings(QStringLiteral("en")), at, now), shown);
    }

    void playing()
    {
        begin();
        // Ids 0 and -3 both count as missing. The mix still has entries, which is enough for the
        // button to show.
        QJsonObject body = reply("mia", 0, 0, tracksJson({0, -3}));
        QJsonObject noId = trackJson(5);
        noId.remove("id");
        body["activity"] = QJsonArray{activity("mia", noId), activity("lee", trackJson(7))};
        serve(body);
        QPointer<SocialRail> rail = open(false);
        QVERIFY(loaded(rail));
        f.settle();

        // A mix of tracks without ids: the button shows but plays nothing.
        QVERIFY(rail->playMixButton()->isVisible());
        QTest::mouseClick(rail->playMixButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(f.player->queue().isEmpty());
        QVERIFY(!f.playerShown());

        // A play without a track id: nothing.
        QTest::mouseClick(rail->rows().at(0), Qt::LeftButton, {}, QPoint(200, 20));
        f.settle();
        QVERIFY(f.player->queue().isEmpty());
        QVERIFY(!f.playerShown());

        // With an id: that one track, labelled by its title, and the player.
        QTest::mouseClick(rail->rows().at(1), Qt::LeftButton, {}, QPoint(200, 20));
        // Playing starts asynchronously, so this waits for both the player and the queue. The
        // checks above expect nothing to happen and can only settle and look.
        QVERIFY(f.until([&] { return f.playerShown() && !f.player->queue().isEmpty(); }));
        QCOMPARE(joinIds(PlayerUiFixture::idsOf(f.player->queue())), QStringLiteral("7"));
        QCOMPARE(f.player->queueLabel(), QStringLiteral("Song 7"));
    }

    void avatarOpensTheProfile()
    {
        begin();
        serve(reply("mia", 1, 0));
        QPointer<SocialRail> rail = open(true);
        QVERIFY(loaded(rail));
        f.settle();
        // The avatar handles the click itself: the profile opens where a click elsewhere on the
        // row would play the track.
        QTest::mouseClick(rail->rows().first()->avatar(), Qt::LeftButton);
        f.settle();
        QVERIFY(qobject_cast<UserProfileScreen *>(f.nav->currentPage()));
    }
};

QTEST_MAIN(SocialRailTest)
#include "test_social_rail.moc"
