// A public profile: the encoded request path, what the page shows of the
// reply, the follow button and its answers, and a failed load.
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "page_rig.h"
#include "platform/app_scope.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "test_environment.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/social/user_profile_screen.h"
#include "ui/widgets/busy_button.h"

#include <QJsonObject>
#include <QVBoxLayout>
#include <QtTest>

// Each test scripts the profile route, opens a page by name and reads its labels by object name.
// The name given to open() and the username in the reply differ in some tests on purpose, to show
// which of the two the page uses.
class UserProfileTest : public QObject, public PageRig {
    Q_OBJECT

    QPointer<UserProfileScreen> page;

    // Opens the page of `name` and waits until it has its profile or error.
    bool open(const QString &name)
    {
        // A second open() within one test replaces the window, which destroys the earlier page
        // along with it.
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        page = new UserProfileScreen(name, window.get());
        layout->addWidget(page);
        window->resize(900, 600);
        window->show();
        // Either outcome ends the wait, so success here does not mean that a profile was loaded.
        // Tests that need one check its content or profile() itself.
        return until([&] { return page->profile() || page->error(); });
    }

    // A public profile of somebody else, with no friendship and no request. The extra keys replace
    // the defaults, so a test names only the fields it is about.
    static QJsonObject mia(const QJsonObject &extra = {})
    {
        QJsonObject p{{"username", "mia"}, {"display_name", "Mia Rose"}, {"avatar_url", QJsonValue()},
                      {"bio", "Jazz at night"}, {"private", false}, {"is_self", false},
                      {"is_friend", false}, {"request_status", QJsonValue()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p.insert(it.key(), it.value());
        return p;
    }

    // The label's text, or an empty string when it is missing or hidden. isHidden() looks at the
    // label's own flag, not at its parents, so the result does not depend on the window being on
    // screen.
    QString shown(const char *name) const
    {
        auto *label = page->findChild<PlainLabel *>(QString::fromLatin1(name));
        return label && !label->isHidden() ? label->text() : QString();
    }
    BusyButton *button() const { return page->findChild<BusyButton *>("profileFollow"); }
    // Looks the expected text up in the English table instead of spelling it out, so changed
    // wording does not break these tests. The rig is set to English to match.
    static QString en(const char *key) { return AppStrings("en").t(QString::fromLatin1(key)); }

private Q_SLOTS:
    void init()
    {
        // The rig starts signed in; the one test that needs a signed-out page drops the token
        // before opening it.
        setUpRig({.english = true, .token = QStringLiteral("tok")});
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
    }

    void cleanup()
    {
        tearDownRig();
    }

    // Slash, question mark and equals sign must be percent-encoded. Sent as they are, "a/b?x=1"
    // would ask for the path a/b with a query x=1.
    void theNameIsOnePathSegment()
    {
        server->on("GET", "/api/users/*", FakeResponse::json(mia()));
        QVERIFY(open(QStringLiteral("a/b?x=1")));
        const QList<RecordedRequest> all = server->requests();
        QCOMPARE(all.size(), qsizetype(1));
        // The raw path is compared because a decoded one would hide whether the slash was encoded.
        QCOMPARE(all.first().rawPath, QStringLiteral("/api/users/a%2Fb%3Fx%3D1"));
        QCOMPARE(all.first().query, QString());
        // The title uses the name as the page was opened with it, unencoded, and not the reply's
        // "mia".
        QCOMPARE(page->findChild<QLabel *>("pageTitle")->text(), QStringLiteral("@a/b?x=1"));
    }

    // In a path, ".." means one step up, so it cannot name a user there. The page must fail by
    // itself: the route would have answered with a profile, and the empty request log shows that
    // it was never asked.
    void aNameThatIsNoPathStepIsNotAsked()
    {
        server->on("GET", "/api/users/*", FakeResponse::json(mia()));
        QVERIFY(open(QStringLiteral("..")));
        QVERIFY(!shown("profileError").isEmpty());
        QVERIFY(server->requests().isEmpty());
    }

    void showsTheProfile()
    {
        server->on("GET", "/api/users/mia", FakeResponse::json(mia()));
        QVERIFY(open(QStringLiteral("mia")));
        QCOMPARE(shown("profileName"), QStringLiteral("Mia Rose"));
        QCOMPARE(shown("profileHandle"), QStringLiteral("@mia"));
        QCOMPARE(shown("profileAbout"), QStringLiteral("Jazz at night"));
        QCOMPARE(page->findChild<QLabel *>("profileInitial")->text(), QStringLiteral("M"));
        QVERIFY(button()->isVisible());
        QCOMPARE(button()->text(), en("social.follow"));
        // With is_friend false and request_status null, the button offers to follow and can be
        // pressed.
        QVERIFY(button()->isEnabled());
    }

    // One row for each kind of answer to a follow request. "accepted" makes a friend and "pending"
    // leaves a request open, and both lock the button. A status that is neither of these puts the
    // button back to its first label, enabled.
    void follow_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("isFriend");
        QTest::newRow("accepted") << "accepted" << en("social.following") << false << true;
        QTest::newRow("pending") << "pending" << en("social.requested") << false << false;
        QTest::newRow("other") << "already_friends" << en("social.follow") << true << false;
    }

    void follow()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        QFETCH(bool, isFriend);
        // The page is opened as "Mia" while the reply says "mia", so the posted name shows which
        // spelling was kept.
        server->on("GET", "/api/users/Mia", FakeResponse::json(mia()));
        server->on("POST", "/api/friends/request", FakeResponse::json(QJsonObject{{"status", status}}));
        QVERIFY(open(QStringLiteral("Mia")));
        button()->click();
        // Checked straight after the click, with no wait: the button must be locked before the
        // answer comes, so that a second click cannot send the request twice.
        QVERIFY(page->busy());
        QVERIFY(!button()->isEnabled());
        QVERIFY(until([&] { return !page->busy(); }));
        // The name goes as the page was opened with it.
        QCOMPARE(server->requests("POST", "/api/friends/request").first().json().toObject(),
                 (QJsonObject{{"username", "Mia"}}));
        QCOMPARE(button()->text(), label);
        QCOMPARE(button()->isEnabled(), enabled);
        // The first reply had is_friend false and a null request_status, so these values can only
        // come from the page updating its own copy. The status is stored even when the label does
        // not change, as in the "other" row.
        QCOMPARE(page->profile()->value(QStringLiteral("is_friend")).toBool(), isFriend);
        QCOMPARE(page->profile()->value(QStringLiteral("request_status")).toString(), status);
        // Still the one request from opening: the answer is merged in without loading the profile
        // again.
        QCOMPARE(server->count("GET", "/api/users/Mia"), 1);
    }

    // A refused request shows the backend's own "detail" text and leaves the button as it was,
    // ready for another try.
    void aFailedFollowShowsASnackBar()
    {
        server->on("GET", "/api/users/mia", FakeResponse::json(mia()));
        server->on("POST", "/api/friends/request", FakeResponse::json(QJsonObject{{"detail", "Slow down"}}, 429));
        QVERIFY(open(QStringLiteral("mia")));
        button()->click();
        QVERIFY(until([&] { return !page->busy(); }));
        SnackBarHost *host = window->findChild<SnackBarHost *>();
        QVERIFY(host && host->isShowing());
        QCOMPARE(host->currentText(), QStringLiteral("Slow down"));
        QCOMPARE(button()->text(), en("social.follow"));
        QVERIFY(button()->isEnabled());
    }

    // Two independent reasons to hide the button: the profile is the user's own, or nobody is
    // signed in.
    void noButton_data()
    {
        QTest::addColumn<bool>("self");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("own profile") << true << true;
        QTest::newRow("signed out") << false << false;
    }

    void noButton()
    {
        QFETCH(bool, self);
        QFETCH(bool, signedIn);
        // Done before open(), so the page is built signed out and never sees the token from
        // init().
        if (!signedIn)
            api->setToken(std::nullopt);
        server->on("GET", "/api/users/mia", FakeResponse::json(mia({{"is_self", self}})));
        QVERIFY(open(QStringLiteral("mia")));
        // Makes sure the profile did load. Otherwise a failed load could hide the button and the
        // test would pass for the wrong reason.
        QVERIFY(page->profile());
        QVERIFY(!button()->isVisible());
    }

    // The reply still carries the bio, so it is the page that must put the notice in its place.
    void aPrivateProfileHidesTheBio()
    {
        server->on("GET", "/api/users/mia", FakeResponse::json(mia({{"private", true}})));
        QVERIFY(open(QStringLiteral("mia")));
        QCOMPARE(shown("profileAbout"), en("social.private"));
    }

    // Without a display name the heading falls back to the name the page was opened with: "zoe",
    // although the reply's username is "mia". The initial follows the same choice and gives Z.
    void withoutDisplayNameThePageNameShowsAndMarkupStaysText()
    {
        server->on("GET", "/api/users/*", FakeResponse::json(mia({{"display_name", QJsonValue()}, {"bio", "<b>hi</b>"}})));
        QVERIFY(open(QStringLiteral("zoe")));
        QCOMPARE(shown("profileName"), QStringLiteral("zoe"));
        QCOMPARE(page->findChild<QLabel *>("profileInitial")->text(), QStringLiteral("Z"));
        // Replaces the first answer, and the open() below builds a new page that loads it.
        server->on("GET", "/api/users/*", FakeResponse::json(mia({{"display_name", "<b>Mia</b>"}})));
        QVERIFY(open(QStringLiteral("mia")));
        auto *name = page->findChild<PlainLabel *>("profileName");
        // The label is fetched directly because its text format matters here as well as its text:
        // the tags must appear as typed.
        QCOMPARE(name->text(), QStringLiteral("<b>Mia</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
    }

    void anUnknownUserShowsTheDetail()
    {
        server->on("GET", "/api/users/ghost", FakeResponse::json(QJsonObject{{"detail", "No user named ghost"}}, 404));
        QVERIFY(open(QStringLiteral("ghost")));
        QCOMPARE(shown("profileError"), QStringLiteral("No user named ghost"));
        // The button exists on a failed page too, and is merely not visible.
        QVERIFY(!page->findChild<QWidget *>("profileFollow")->isVisible());
    }
};

QTEST_MAIN(UserProfileTest)
#include "test_user_profile.moc"
