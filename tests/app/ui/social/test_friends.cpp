// The Friends page: requests by name, answers, the two lists, the message
// line and the signed-out page, against the scripted backend.
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "page_rig.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "test_environment.h"
#include "ui/kit/plain_label.h"
#include "ui/social/friends_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

// The rig supplies the server, the client, the scope and the window that owns the page. Unlike a
// signed-out rig, this one starts with a token, so opening the page loads both lists at once.
class FriendsTest : public QObject, public PageRig {
    Q_OBJECT

    QPointer<FriendsScreen> page;

    // Returns before the first load has been answered, so cases wait for loaded() or for the
    // content they need.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        page = new FriendsScreen(window.get());
        layout->addWidget(page);
        window->resize(900, 600);
        window->show();
    }

    void serve(const QJsonArray &friends, const QJsonArray &pending)
    {
        server->on("GET", "/api/friends", FakeResponse::json(friends));
        server->on("GET", "/api/friends/pending", FakeResponse::json(pending));
    }

    // The count alone rises as soon as the request arrives, so the page must also have stopped
    // being busy. The number is a minimum, not an exact count.
    bool loaded(int times = 1) const { return server->count("GET", "/api/friends") >= times && !page->busy(); }
    // The answers sent: POSTs under /api/friends/ other than new requests.
    QList<RecordedRequest> answers() const
    {
        // Sending a new request also posts under the same prefix, so that path is left out and
        // only accept and decline remain.
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server->requests())
            if (r.method == "POST" && r.path.startsWith("/api/friends/") && r.path != "/api/friends/request")
                out.append(r);
        return out;
    }
    FormField *field() const { return page->findChild<FormField *>("friendsName"); }
    // A hidden label counts as no message, even if it still holds an older text.
    QString messageLine() const
    {
        auto *label = page->findChild<PlainLabel *>("friendsMessage");
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Expected texts come from the English string table, so rewording an entry there does not
    // break these cases.
    static QString en(const char *key) { return AppStrings("en").t(QString::fromLatin1(key)); }

private Q_SLOTS:
    void init()
    {
        setUpRig({.english = true, .token = QStringLiteral("tok")});
        // The page's texts need a language state in the scope. It is created at the first lookup,
        // so registering it before open() is enough.
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
    }

    void cleanup()
    {
        tearDownRig();
    }

    void acceptSendsTheNameAsOnePathSegment()
    {
        // The name holds a slash and a question mark, which have a meaning in a URL. The null
        // display name makes the row fall back to the user name as its title.
        serve({}, {QJsonObject{{"username", "a/b?c"}, {"display_name", QJsonValue()}, {"status", "incoming"}}});
        server->on("POST", "/api/friends/*", FakeResponse::json(QJsonObject{}));
        open();
        QVERIFY(until([&] { return page->findChild<BusyButton *>("pendingAccept"); }));
        auto *row = page->findChild<QWidget *>("friendsPendingRow");
        QCOMPARE(row->findChild<PlainLabel *>("pendingTitle")->text(), QStringLiteral("a/b?c"));
        QCOMPARE(row->findChild<PlainLabel *>("pendingSubtitle")->text(), en("social.incoming"));
        page->findChild<BusyButton *>("pendingAccept")->click();
        // The second friends request is the reload after the answer, so the POST has been dealt
        // with by then.
        QVERIFY(until([&] { return server->count("GET", "/api/friends") == 2; }));
        const QList<RecordedRequest> posts = answers();
        QCOMPARE(posts.size(), qsizetype(1));
        // The raw path is compared because decoding would hide the difference. The slash has to be
        // %2F and the question mark %3F, or the name would split into two segments and start a
        // query.
        QCOMPARE(posts.first().rawPath, QStringLiteral("/api/friends/a%2Fb%3Fc/accept"));
        QVERIFY(posts.first().body.isEmpty());
    }

    void aNameThatIsNoPathStepSendsNothing()
    {
        serve({}, {});
        server->on("POST", "/api/friends/*", FakeResponse::json(QJsonObject{}));
        open();
        QVERIFY(until([&] { return loaded(); }));
        // As a path segment, two dots mean the parent, so the request would go to another address.
        // The page reports an error instead of sending it.
        page->respond(QStringLiteral(".."), false);
        QVERIFY(until([&] { return !messageLine().isEmpty(); }));
        QCOMPARE(answers().size(), qsizetype(0));
    }

    void requestSendsTheTrimmedLowerCaseName()
    {
        serve({}, {});
        server->on("POST", "/api/friends/request", FakeResponse::json(QJsonObject{{"other", 1}}));
        open();
        QVERIFY(until([&] { return loaded(); }));
        field()->edit()->setText(QStringLiteral("  Mia "));
        QTest::keyClick(field()->edit(), Qt::Key_Return);
        // Checked right after the key press, with no event processing of our own in between: the
        // page is busy and the field locked at once, which keeps a second Return from sending
        // twice.
        QVERIFY(page->busy());
        QVERIFY(!field()->isEnabled());
        QVERIFY(until([&] { return !page->busy(); }));
        const QList<RecordedRequest> sent = server->requests("POST", "/api/friends/request");
        QCOMPARE(sent.size(), qsizetype(1));
        // "  Mia " loses its spaces and its capital, and the name is the only key in the body.
        QCOMPARE(sent.first().json().toObject(), (QJsonObject{{"username", "mia"}}));
        // No status in the reply reads "ok"; the field empties and both lists reload.
        QCOMPARE(messageLine(), QStringLiteral("ok"));
        QCOMPARE(field()->text(), QString());
        QVERIFY(field()->isEnabled());
        // One load from opening and one after the request make two for each list.
        QCOMPARE(server->count("GET", "/api/friends"), 2);
        QCOMPARE(server->count("GET", "/api/friends/pending"), 2);
    }

    void spacesOnlySendNothing()
    {
        serve({}, {});
        open();
        QVERIFY(until([&] { return loaded(); }));
        field()->edit()->setText(QStringLiteral("   "));
        page->findChild<ClmButton *>("friendsSend")->click();
        QVERIFY(!page->busy());
        // A request that should not exist can't be waited for, so a short pause gives it time to
        // show up.
        QTest::qWait(50);
        QCOMPARE(server->count("POST", "/api/friends/request"), 0);
        QCOMPARE(messageLine(), QString());
    }

    void aRefusedRequestShowsTheDetailAndKeepsTheName()
    {
        serve({}, {});
        server->on("POST", "/api/friends/request",
                   FakeResponse::json(QJsonObject{{"detail", "No user named ghost"}}, 404));
        open();
        QVERIFY(until([&] { return loaded(); }));
        field()->edit()->setText(QStringLiteral("Ghost"));
        // Calls the page directly with the typed text. The request is refused, so "Ghost" stays in
        // the field and can be corrected.
        page->request(field()->text());
        QVERIFY(until([&] { return !page->busy(); }));
        QCOMPARE(messageLine(), QStringLiteral("No user named ghost"));
        QCOMPARE(field()->text(), QStringLiteral("Ghost"));
        // Still the load from opening: a refused request leaves the lists as they were and fetches
        // nothing.
        QCOMPARE(server->count("GET", "/api/friends"), 1);
    }

    void signedOutShowsOnlyTheLede()
    {
        // init() signs in, so the token is removed before the page exists and it never sees an
        // account.
        api->setToken(std::nullopt);
        serve({}, {});
        open();
        QTest::qWait(100);
        auto *share = page->findChild<ClmButton *>("friendsShare");
        QVERIFY(share && share->isVisible());
        QCOMPARE(share->toolTip(), en("common.share"));
        auto *lede = page->findChild<PlainLabel *>("friendsLede");
        QVERIFY(lede->isVisible());
        QCOMPARE(lede->text(), en("social.signin_lede"));
        QVERIFY(!field()->isVisible());
        // Only requests for friends are ruled out, and the message of a failed check names the
        // path that was asked for.
        for (const RecordedRequest &r : server->requests())
            QVERIFY2(!r.path.startsWith("/api/friends"), qPrintable(r.path));
    }

    void listsShowObjectsOnlyAndOutgoingHasNoButtons()
    {
        // Numbers, bare strings and null are dropped from both lists, so two of four friends and
        // one of three pending entries remain.
        serve({QJsonObject{{"username", "mia"}}, 42, "zoe", QJsonObject{{"username", "<b>jo</b>"}}},
              {QJsonObject{{"username", "sam"}, {"display_name", "Sam <i>S</i>"}, {"status", "outgoing"}}, QJsonValue(), 7});
        open();
        QVERIFY(until([&] { return !page->friends().isEmpty(); }));
        QCOMPARE(page->friends().size(), qsizetype(2));
        QCOMPARE(page->pending().size(), qsizetype(1));
        const QList<ClmButton *> chips = page->findChildren<ClmButton *>("friendChip");
        QCOMPARE(chips.size(), qsizetype(2));
        QCOMPARE(chips.at(0)->text(), QStringLiteral("@mia"));
        QCOMPARE(chips.at(1)->text(), QStringLiteral("@<b>jo</b>"));
        auto *heading = page->findChild<QLabel *>("friendsHeading");
        // The heading counts the friends that are shown, which is 2, and not the four entries of
        // the reply.
        QCOMPARE(heading->text(), en("common.friends") + QStringLiteral(" · 2"));
        auto *row = page->findChild<QWidget *>("friendsPendingRow");
        auto *title = row->findChild<PlainLabel *>("pendingTitle");
        // The display name wins over the user name "sam" when there is one, and its tags are shown
        // as plain characters.
        QCOMPARE(title->text(), QStringLiteral("Sam <i>S</i>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(row->findChild<PlainLabel *>("pendingSubtitle")->text(), en("social.requested"));
        // Someone else has to answer an outgoing request, so its row offers neither accept nor
        // decline.
        QVERIFY(row->findChildren<BusyButton *>().isEmpty());
    }

    void aFailedPendingLoadAloneIsSilent()
    {
        server->on("GET", "/api/friends", FakeResponse::json(QJsonArray{QJsonObject{{"username", "mia"}}}));
        server->on("GET", "/api/friends/pending", FakeResponse::json(QJsonObject{{"detail", "down"}}, 500));
        open();
        // The friends arrive although the other request fails, so one list does not depend on the
        // other.
        QVERIFY(until([&] { return !page->friends().isEmpty(); }));
        QVERIFY(page->pending().isEmpty());
        QVERIFY(!page->findChild<QWidget *>("friendsPending")->isVisible());
        QVERIFY(!page->message());
        QCOMPARE(messageLine(), QString());
    }

    void aFailedFriendsLoadKeepsTheListsAndShowsTheError()
    {
        // The first reply fills the list on opening, and the second is what the reload after the
        // answer gets.
        server->onSequence("GET", "/api/friends",
                           {FakeResponse::json(QJsonArray{QJsonObject{{"username", "mia"}}}),
                            FakeResponse::json(QJsonObject{{"detail", "Try later"}}, 400)});
        server->on("GET", "/api/friends/pending",
                   FakeResponse::json(QJsonArray{QJsonObject{{"username", "li"}, {"status", "incoming"}}}));
        server->on("POST", "/api/friends/*", FakeResponse::json(QJsonObject{}));
        open();
        QVERIFY(until([&] { return !page->friends().isEmpty(); }));
        // False means decline, as the path checked below shows. The answer itself succeeds, and
        // the error comes from the reload that follows it.
        page->respond(QStringLiteral("li"), false);
        QVERIFY(until([&] { return !messageLine().isEmpty(); }));
        QCOMPARE(messageLine(), QStringLiteral("Try later"));
        QCOMPARE(answers().first().path, QStringLiteral("/api/friends/li/decline"));
        QCOMPARE(page->friends().size(), qsizetype(1));
        // The declined entry is still listed because the failed reload replaced neither list.
        QCOMPARE(page->pending().size(), qsizetype(1));
    }
};

QTEST_MAIN(FriendsTest)
#include "test_friends.moc"
