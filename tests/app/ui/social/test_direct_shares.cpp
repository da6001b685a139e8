// The share page: the body it sends from its four fields, the inbox and
// friends it lists, and what it does while signed out.
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "page_rig.h"
#include "platform/app_scope.h"
#include "state/auth_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/social/share_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

// QObject must stay the first base, because moc requires it. The rig brings the fake server, the
// API client, the account state and the window. The window owns the page, and the QPointer turns
// null when it goes.
class DirectSharesTest : public QObject, public PageRig {
    Q_OBJECT

    QPointer<ShareScreen> page;

    // Setting the token tells nobody. The page reacts to the account's notification, so the token
    // has to be set first, or the page would still find itself signed out.
    void signIn()
    {
        api->setToken(QStringLiteral("tok-demo"));
        auth->notifyListeners();
    }

    // When a token is already set, opening the page starts its first load. Replies must therefore
    // be registered on the server before this call.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ShareScreen(window.get());
        layout->addWidget(page);
        window->resize(900, 600);
        window->show();
        turn();
    }

    // A load asks for both lists, so they are registered together even when a case looks at only
    // one.
    void serveLists(const QJsonArray &inbox, const QJsonArray &friends)
    {
        server->on("GET", "/api/shares/inbox", FakeResponse::json(inbox));
        server->on("GET", "/api/friends", FakeResponse::json(friends));
    }

    // Signed in with the page open and its first load in.
    void openSignedIn()
    {
        serveLists(QJsonArray{}, QJsonArray{QJsonObject{{"username", "mia"}}});
        signIn();
        open();
        // The request count rises before the reply has been shown, so the friends line is awaited
        // too. Later counts then start from a finished load.
        QVERIFY(until([this]() { return server->count("GET", "/api/friends") >= 1 && page->friendsLine() == "Friends: mia"; }));
    }

    // Puts the texts in exactly as given, spaces included, since trimming is the page's job when
    // it sends.
    void fill(const QString &recipient, const QString &album, const QString &track, const QString &message)
    {
        page->recipientField()->edit()->setText(recipient);
        page->albumField()->edit()->setText(album);
        page->trackField()->edit()->setText(track);
        page->messageField()->edit()->setText(message);
    }

private Q_SLOTS:
    void init()
    {
        // The rig starts without a token, so a case that needs an account signs in by itself.
        setUpRig({});
    }

    void cleanup()
    {
        tearDownRig();
    }

    // An empty id is sent as null. Any other id is trimmed and must be a whole number, with a sign
    // allowed: " 42 " gives 42, "+7" gives 7 and " -3" gives -3. The recipient is trimmed but
    // keeps its case and may be empty. The message goes unchanged, with only an empty one turned
    // into null.
    void sendsTheFieldsAsTheBody_data()
    {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");  // expected JSON; empty: nothing is sent
        QTest::addColumn<QString>("error");    // part of the status when nothing is sent
        QTest::newRow("both ids empty") << "mia" << "" << "" << "hi"
                                        << QByteArray(R"({"recipient_username":"mia","album_id":null,"track_id":null,"message":"hi"})") << "";
        QTest::newRow("spaced album id") << "mia" << " 42 " << "" << ""
                                         << QByteArray(R"({"recipient_username":"mia","album_id":42,"track_id":null,"message":null})") << "";
        QTest::newRow("signed track, spaces kept") << "mia" << "" << "+7" << "  "
                                                   << QByteArray(R"({"recipient_username":"mia","album_id":null,"track_id":7,"message":"  "})") << "";
        QTest::newRow("negative track") << "mia" << "" << " -3" << "x"
                                        << QByteArray(R"({"recipient_username":"mia","album_id":null,"track_id":-3,"message":"x"})") << "";
        QTest::newRow("recipient trimmed, case kept") << " Mia " << "1" << "2" << "m"
                                                      << QByteArray(R"({"recipient_username":"Mia","album_id":1,"track_id":2,"message":"m"})") << "";
        QTest::newRow("empty recipient still sent") << "" << "" << "5" << ""
                                                    << QByteArray(R"({"recipient_username":"","album_id":null,"track_id":5,"message":null})") << "";
        QTest::newRow("album of letters") << "mia" << "abc" << "" << "" << QByteArray() << "Album ID must be a whole number";
        // Three spaces are not an empty field: nothing is left after trimming, so this is an error
        // and not a null id.
        QTest::newRow("album of spaces") << "mia" << "   " << "" << "" << QByteArray() << "Album ID must be a whole number";
        QTest::newRow("track with a fraction") << "mia" << "" << "1.5" << "" << QByteArray() << "Track ID must be a whole number";
        QTest::newRow("sign alone") << "mia" << "" << "-" << "" << QByteArray() << "Track ID must be a whole number";
        // The whole text has to be a number. Reading just the leading 12 would share the wrong
        // track.
        QTest::newRow("digits then letters") << "mia" << "" << "12 a" << "" << QByteArray() << "Track ID must be a whole number";
    }
    void sendsTheFieldsAsTheBody()
    {
        QFETCH(QString, recipient);
        QFETCH(QString, album);
        QFETCH(QString, track);
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        openSignedIn();
        // A QVERIFY that fails inside a helper returns from the helper only, so the case has to
        // stop itself here.
        if (QTest::currentTestFailed())
            return;
        server->on("POST", "/api/shares", FakeResponse::json(QJsonObject{{"id", 1}}, 201));
        // Taken before the click, so that the reload after a successful share can be counted as
        // exactly one more.
        const int loads = server->count("GET", "/api/shares/inbox");
        fill(recipient, album, track, message);
        page->sendButton()->click();
        // The status is empty until the click has an outcome, and both an error and "Shared" fill
        // it, so one wait serves both branches.
        QVERIFY(until([this]() { return !page->status().isEmpty(); }));
        if (body.isEmpty()) {
            QVERIFY2(page->status().contains(error), qPrintable(page->status()));
            // Gives a request sent by mistake the chance to go out before the counts are read.
            turn();
            QCOMPARE(server->count("POST", "/api/shares"), 0);
            QCOMPARE(server->count("GET", "/api/shares/inbox"), loads);
        } else {
            QCOMPARE(page->status(), QStringLiteral("Shared"));
            const QList<RecordedRequest> sent = server->requests("POST", "/api/shares");
            QCOMPARE(sent.size(), qsizetype(1));
            // Both sides are parsed, so key order and spacing don't matter. The size check below
            // makes plain that unused values are sent as null and not left out: there are four
            // keys in every row.
            QCOMPARE(QJsonDocument::fromJson(sent.first().body).object(), QJsonDocument::fromJson(body).object());
            QCOMPARE(QJsonDocument::fromJson(sent.first().body).object().size(), qsizetype(4));
            QVERIFY(until([this, loads]() { return server->count("GET", "/api/shares/inbox") == loads + 1; }));
        }
        // The fields keep what was typed either way.
        QCOMPARE(page->recipientField()->edit()->text(), recipient);
        QCOMPARE(page->albumField()->edit()->text(), album);
        QCOMPARE(page->trackField()->edit()->text(), track);
        QCOMPARE(page->messageField()->edit()->text(), message);
    }

    void aRefusedShareShowsTheBackendsMessage()
    {
        openSignedIn();
        if (QTest::currentTestFailed())
            return;
        server->on("POST", "/api/shares", FakeResponse::json(QJsonObject{{"detail", "You can only share with friends"}}, 403));
        fill("stranger", "", "3", "");
        page->sendButton()->click();
        QVERIFY(until([this]() { return !page->status().isEmpty(); }));
        // The detail text of the error reply is shown as it is, without the status code or a
        // prefix.
        QCOMPARE(page->status(), QStringLiteral("You can only share with friends"));
        turn();
        // The single request is the one from opening the page. A refused share changes nothing, so
        // it must not reload the inbox.
        QCOMPARE(server->count("GET", "/api/shares/inbox"), 1);
    }

    void listsTheInboxAsPlainText()
    {
        // Entries that are not objects are skipped, which leaves three of the six. The title is
        // the track's, else the album's, else "Shared item", and a null title counts as missing.
        // The subtitle gets its dot and message only if there is a message, so "li" and "ana" end
        // after the name.
        const QJsonArray inbox{
            QJsonObject{{"track_title", "Night <b>Drive</b>"}, {"album_title", "Ignored"}, {"sharer_username", "mia"}, {"message", "hey & you"}},
            QJsonObject{{"track_title", QJsonValue::Null}, {"album_title", "Blue Album"}, {"sharer_username", "li"}},
            42,
            QStringLiteral("not a share"),
            QJsonObject{{"sharer_username", "ana"}, {"message", QJsonValue::Null}},
            QJsonArray{1, 2},
        };
        serveLists(inbox, QJsonArray{QJsonObject{{"username", "a"}}, 7, QJsonObject{{"username", "b"}}});
        signIn();
        open();
        QVERIFY(until([this]() { return page->inboxTitles().size() == 3; }));
        // The tags and the ampersand must come back unchanged, as text from other users is not to
        // be read as markup.
        QCOMPARE(page->inboxTitles(), (QStringList{"Night <b>Drive</b>", "Blue Album", "Shared item"}));
        QCOMPARE(page->inboxSubtitles(), (QStringList{QString::fromUtf8("from @mia \u00B7 hey & you"), "from @li", "from @ana"}));
        QCOMPARE(page->friendsLine(), QStringLiteral("Friends: a, b"));
        QVERIFY(page->showsForm());
        QVERIFY(page->status().isEmpty());

        // A failed reload says why and keeps what was listed.
        server->on("GET", "/api/shares/inbox", FakeResponse::json(QJsonObject{{"detail", "Inbox unavailable"}}, 500));
        // The page already lists three shares, so this shows what a failure does to existing
        // content.
        page->reload();
        QVERIFY(until([this]() { return !page->status().isEmpty(); }));
        QCOMPARE(page->status(), QStringLiteral("Inbox unavailable"));
        QCOMPARE(page->inboxTitles().size(), qsizetype(3));
        QCOMPARE(page->friendsLine(), QStringLiteral("Friends: a, b"));

        // A reply that is not a list fails the same way.
        server->on("GET", "/api/shares/inbox", FakeResponse::json(QJsonObject{{"items", QJsonArray{}}}));
        // The old error is still in the status line, so waiting for a filled status would succeed
        // too early. A new request is awaited first, then the old text's disappearance.
        const int before = server->count("GET", "/api/shares/inbox");
        page->reload();
        QVERIFY(until([this, before]() { return server->count("GET", "/api/shares/inbox") > before; }));
        turn();
        QVERIFY(until([this]() { return page->status() != QStringLiteral("Inbox unavailable"); }));
        QCOMPARE(page->inboxTitles().size(), qsizetype(3));
    }

    void anOlderLoadNeverReplacesANewerOne()
    {
        FakeResponse slow = FakeResponse::json(QJsonArray{QJsonObject{{"track_title", "Old"}, {"sharer_username", "mia"}}});
        // Long enough for the second load to be asked and answered while the first reply is still
        // under way.
        slow.delayMs = 300;
        server->onSequence("GET", "/api/shares/inbox",
                           {slow, FakeResponse::json(QJsonArray{QJsonObject{{"track_title", "New"}, {"sharer_username", "mia"}}})});
        server->on("GET", "/api/friends", FakeResponse::json(QJsonArray{}));
        signIn();
        open();                  // the first load, answered late
        auth->notifyListeners(); // the second, answered at once
        QVERIFY(until([this]() { return page->inboxTitles() == QStringList{"New"}; }));
        // A request sent now with the same delay comes back after the late one.
        FakeResponse probe = FakeResponse::json(QJsonObject{});
        probe.delayMs = slow.delayMs;
        server->on("GET", "/api/probe", probe);
        // Without this wait the case could end before the old reply arrives and pass for nothing.
        // Once the equally delayed probe is back, the late reply has had its chance to replace
        // "New".
        TaskRunner<JsonValue> run(api->get("/api/probe"));
        QVERIFY(run.wait());
        turn();
        QCOMPARE(page->inboxTitles(), QStringList{"New"});
        // Two loads were started but the friends were requested once: the overtaken load stops
        // after its inbox reply.
        QCOMPARE(server->count("GET", "/api/friends"), 1);
    }

    void withoutFriendsSaysSo()
    {
        serveLists(QJsonArray{}, QJsonArray{});
        signIn();
        open();
        QVERIFY(until([this]() { return server->count("GET", "/api/friends") == 1; }));
        // The server counts the request before the page has handled the reply, so the page gets a
        // turn before its line is read.
        turn();
        QCOMPARE(page->friendsLine(), QString::fromUtf8("No friends yet \u2014 add some on web /friends"));
        QVERIFY(page->inboxTitles().isEmpty());
    }

    void signedOutShowsOnlyTheSignInLine()
    {
        // The lists are ready although nobody is signed in, so the only thing that keeps them off
        // the page is the missing token.
        serveLists(QJsonArray{QJsonObject{{"track_title", "Song"}, {"sharer_username", "mia"}}}, QJsonArray{});
        open();
        turn();
        QCOMPARE(page->signInText(), QStringLiteral("Sign in to share with friends"));
        QVERIFY(!page->showsForm());
        // Without arguments this covers every request of any kind, not just those for the two
        // lists.
        QVERIFY(server->requests().isEmpty());

        // Signing in while the page shows loads it.
        signIn();
        QVERIFY(until([this]() { return page->inboxTitles() == QStringList{"Song"}; }));
        QVERIFY(page->showsForm());
        QVERIFY(page->signInText().isEmpty());
        QCOMPARE(server->count("GET", "/api/shares/inbox"), 1);

        // Every notification of the account loads again.
        auth->notifyListeners();
        // The friends request marks the later part of a load, so when its second one is in, the
        // inbox count has settled at two.
        QVERIFY(until([this]() { return server->count("GET", "/api/friends") == 2; }));
        QCOMPARE(server->count("GET", "/api/shares/inbox"), 2);

        // Signed out again: the line alone, nothing fetched.
        api->setToken(std::nullopt);
        auth->notifyListeners();
        turn();
        QVERIFY(!page->showsForm());
        QCOMPARE(page->signInText(), QStringLiteral("Sign in to share with friends"));
        QCOMPARE(server->count("GET", "/api/shares/inbox"), 2);
    }
};

QTEST_MAIN(DirectSharesTest)
#include "test_direct_shares.moc"
