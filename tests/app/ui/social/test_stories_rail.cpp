// Home's stories strip: when it loads and for whom, what each ring and the
// story dialog show, and that it takes no space without stories.
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "page_rig.h"
#include "platform/app_scope.h"
#include "state/auth_state.h"
#include "test_environment.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/network_image.h"
#include "ui/social/stories_rail.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Builds one feed entry. The extra keys go in after the username, so an extra "username" replaces
// the first argument.
QJsonObject story(const QString &user, const QJsonObject &extra = {})
{
    QJsonObject s{{"username", user}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}
} // namespace

// Each test scripts the feed route, sets a token, calls open() and then drives the rail through
// auth notifications or key presses. The rail belongs to the window, and the QPointer turns null
// when that window is destroyed.
class StoriesRailTest : public QObject, public PageRig {
    Q_OBJECT

    QPointer<StoriesRail> rail;

    // Puts the rail at the top of a fresh window. The stretch below it takes the spare height, so
    // the rail is not pulled to the full 600 pixels. Tests that want a load at start set the token
    // before calling this, because the rail decides on its first request with the token it finds.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        rail = new StoriesRail(window.get());
        layout->addWidget(rail);
        layout->addStretch(1);
        window->resize(900, 600);
        window->show();
        turn();
    }

    // Switches the account, or signs out when given nullopt. The token is stored before listeners
    // are told, so a rail that reacts to the notification already sees the new account.
    void account(std::optional<QString> token)
    {
        api->setToken(std::move(token));
        auth->notifyListeners();
    }

    // The usernames in rail order. An entry without one gives an empty string, so the list is as
    // long as stories().
    QStringList users() const
    {
        QStringList out;
        for (const JsonMap &s : rail->stories())
            out.append(s.value(QLatin1String("username")).toString());
        return out;
    }

    int feedRequests() const { return server->count("GET", "/api/stories/feed"); }

    // Finds the first open dialog, or null. Being a child of the window is not enough: a closed
    // dialog can stay in the tree until its deferred deletion runs.
    ModalDialog *dialog() const
    {
        for (ModalDialog *d : window->findChildren<ModalDialog *>()) {
            if (d->isOpen())
                return d;
        }
        return nullptr;
    }

private Q_SLOTS:
    // The switch is static and so holds for all tests of this class. Without animations, a
    // dialog's state can be checked soon after a key press or close().
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        setUpRig({.manualClock = true});
    }

    void cleanup()
    {
        tearDownRig();
    }

    // Each account has its own stories; the first account's reply is slow.
    // Two account changes during that load end with the last account's
    // stories, after one more request (the middle account is never asked).
    void aReplyForAnOlderAccountIsDiscarded()
    {
        // The reply names its own account: cutting the seven characters of "Bearer " from the
        // header leaves the token, which becomes the username. A shown story thus tells which
        // account's request it came from.
        server->on("GET", "/api/stories/feed", [](const RecordedRequest &r) {
            const QByteArray token = r.header("Authorization").mid(7);
            FakeResponse reply = FakeResponse::json(QJsonArray{story(QString::fromLatin1(token))});
            // Only the first account is slow, so both account changes below fall inside its load.
            if (token == "first")
                reply.delayMs = 300;
            return reply;
        });
        api->setToken(QStringLiteral("first"));
        open();
        QVERIFY(rail->loading());
        account(QStringLiteral("second"));
        account(QStringLiteral("third"));
        // Two requests are expected for three accounts: one for "first" and one for "third". The
        // count is part of the condition because loading() alone could be false between the two
        // loads.
        QVERIFY(until([&] { return feedRequests() == 2 && !rail->loading(); }));
        QCOMPARE(users(), QStringList{"third"});
        QVERIFY(rail->isVisible());
        const QList<RecordedRequest> sent = server->requests("GET", "/api/stories/feed");
        QCOMPARE(sent.at(1).header("Authorization"), QByteArray("Bearer third"));
    }

    // Signing out while a load runs empties the strip at once, and the late
    // reply cannot fill it again.
    void signOutDuringALoadStaysEmpty()
    {
        // A quick first load fills the strip, so that signing out has something to empty.
        server->on("GET", "/api/stories/feed", FakeResponse::json(QJsonArray{story("mia")}));
        api->setToken(QStringLiteral("tok"));
        open();
        QVERIFY(until([&] { return users() == QStringList{"mia"}; }));
        QVERIFY(rail->isVisible());

        // Replaces the route's answer from here on. The 200 ms keep the second load running while
        // the account signs out.
        FakeResponse slow = FakeResponse::json(QJsonArray{story("mia")});
        slow.delayMs = 200;
        server->on("GET", "/api/stories/feed", slow);
        // The token is unchanged; the notification alone makes the rail load again.
        auth->notifyListeners();
        QVERIFY(rail->loading());
        account(std::nullopt);
        // Checked with no wait after signing out: the strip must be empty before the slow reply
        // comes in, not because of it.
        QVERIFY(rail->stories().isEmpty());
        QVERIFY(rail->isHidden());
        // The end of the load is awaited first, then some more time passes, so a late reply has
        // had its chance to fill the strip before the same checks run again.
        QVERIFY(until([&] { return !rail->loading(); }));
        QTest::qWait(50);
        turn();
        QVERIFY(rail->stories().isEmpty());
        QVERIFY(rail->isHidden());
        // The first load and the reload; signing out adds no request.
        QCOMPARE(feedRequests(), 2);
    }

    // Signed out: no request and no space; an empty feed: nothing either,
    // not even the heading; a failed load after a good one: gone again.
    void nothingWithoutStories()
    {
        // Five answers, used up in order, one for each load below: an empty list, one story, an
        // object in place of a list, one story, and a 500. An extra or missing request would shift
        // all later steps.
        server->onSequence("GET", "/api/stories/feed",
                           {FakeResponse::json(QJsonArray{}), FakeResponse::json(QJsonArray{story("mia")}),
                            FakeResponse::json(QJsonObject{{"items", QJsonArray{story("mia")}}}),
                            FakeResponse::json(QJsonArray{story("mia")}), FakeResponse::text("down", 500)});
        open();
        turn();
        // No token yet, so the first scripted answer is still unused.
        QCOMPARE(feedRequests(), 0);
        QVERIFY(rail->isHidden());

        account(QStringLiteral("tok"));
        // The story list is empty before and after this load, so only the request count shows that
        // it took place.
        QVERIFY(until([&] { return feedRequests() == 1 && !rail->loading(); }));
        QVERIFY(rail->isHidden());
        QVERIFY(!rail->findChild<QLabel *>("storiesHeading")->isVisible());

        auth->notifyListeners();
        QVERIFY(until([&] { return !rail->stories().isEmpty(); }));
        QVERIFY(rail->isVisible());
        QVERIFY(rail->findChild<QLabel *>("storiesHeading")->isVisible());
        QCOMPARE(rail->findChild<QLabel *>("storiesHeading")->text(), QStringLiteral("Stories"));

        // A reply that is not a list counts as a failure.
        auth->notifyListeners();
        QVERIFY(until([&] { return feedRequests() == 3 && !rail->loading(); }));
        QVERIFY(rail->isHidden());

        auth->notifyListeners();
        // The fourth answer brings the story back, so that the 500 that follows has something to
        // clear.
        QVERIFY(until([&] { return !rail->stories().isEmpty(); }));
        auth->notifyListeners();
        QVERIFY(until([&] { return feedRequests() == 5 && !rail->loading(); }));
        QVERIFY(rail->stories().isEmpty());
        QVERIFY(rail->isHidden());
    }

    // What each ring and its dialog show, story by story; entries that are
    // not objects are skipped and every text stays plain.
    void ringsAndDialog()
    {
        const QString base = server->baseUrl();
        // Six entries, two of them not objects, leave four stories. The remaining ones keep their
        // order, so ring i belongs to expected[i]. The last one has no username and its other
        // values are empty or null.
        const QJsonArray feed{
            story("mia", {{"media_url", "/media/stories/1.png"}, {"cover_url", "/media/covers/album-1.png"},
                          {"track_title", "Neon Rain"}, {"track_artist", "Kiko"}, {"caption", "<b>late</b> train"}}),
            42,
            story("liwei", {{"cover_url", base + "/img/c.png"}, {"track_title", "Solo"}}),
            "text",
            story("<i>zoe</i>", {{"track_artist", "Only an artist"}, {"caption", 7}}),
            QJsonObject{{"media_url", ""}, {"caption", QJsonValue::Null}},
        };
        server->on("GET", "/api/stories/feed", FakeResponse::json(feed));
        api->setToken(QStringLiteral("tok"));
        open();
        QVERIFY(until([&] { return rail->stories().size() == 4; }));

        // What ring i and its dialog must show. An empty string stands for a missing widget, so
        // both cases fit one comparison.
        struct Expect {
            QString image;     // the ring's image URL; empty: the initial
            QString initial;
            QString handle;
            bool dialogImage;
            QString track;     // empty: no track line
            QString caption;   // empty: no caption
        };
        // The ring prefers media_url and falls back to cover_url, while the dialog has a picture
        // only for media_url. A relative address is put behind the server's base, and an absolute
        // one stays as it is. A title without an artist keeps its dash, "Solo — ", but an artist
        // without a title gives no track line. The number 7 becomes the caption "7", and a missing
        // username gives "Story" with the initial S.
        const QList<Expect> expected{
            {base + "/media/stories/1.png", "M", "@mia", true, QStringLiteral("Neon Rain — Kiko"), "<b>late</b> train"},
            {base + "/img/c.png", "L", "@liwei", false, QStringLiteral("Solo — "), QString()},
            {QString(), "<", "@<i>zoe</i>", false, QString(), "7"},
            {QString(), "S", "Story", false, QString(), QString()},
        };
        for (int i = 0; i < expected.size(); ++i) {
            const Expect &e = expected.at(i);
            QWidget *ring = rail->ring(i);
            QVERIFY2(ring, qPrintable(QString::number(i)));
            auto *image = ring->findChild<NetworkImage *>();
            // A ring without an image widget counts as an empty URL, which is how the table marks
            // it.
            QCOMPARE(image ? image->url() : QString(), e.image);
            QCOMPARE(ring->property("initial").toString(), e.initial);
            auto *handle = ring->findChild<QLabel *>("storyHandle");
            QCOMPARE(handle->text(), e.handle);
            QCOMPARE(handle->textFormat(), Qt::PlainText);
            // Strong focus lets the ring be reached by Tab as well as by click.
            QCOMPARE(ring->focusPolicy(), Qt::StrongFocus);

            // Enter on the focused ring opens the story.
            ring->setFocus();
            QTest::keyClick(ring, Qt::Key_Return);
            turn();
            ModalDialog *d = dialog();
            QVERIFY2(d, qPrintable(QString::number(i)));
            auto *picture = d->findChild<NetworkImage *>("storyDialogImage");
            QCOMPARE(picture != nullptr, e.dialogImage);
            if (picture) {
                QCOMPARE(picture->url(), e.image);
                // The picture is three wide to four high. Multiplying crosswise avoids a rounded
                // division: 300 by 400 gives 1200 on both sides.
                QCOMPARE(picture->width() * 4, picture->height() * 3);
            }
            auto *name = d->findChild<QLabel *>("storyDialogHandle");
            QCOMPARE(name->text(), e.handle);
            QVERIFY(name->font().bold());
            auto *track = d->findChild<QLabel *>("storyDialogTrack");
            QCOMPARE(track ? track->text() : QString(), e.track);
            auto *caption = d->findChild<QLabel *>("storyDialogCaption");
            QCOMPARE(caption ? caption->text() : QString(), e.caption);
            if (caption)
                QCOMPARE(caption->textFormat(), Qt::PlainText);
            QCOMPARE(d->background(), ClmColors::elevated);
            d->close();
            QVERIFY(until([&] { return !dialog() || !dialog()->isOpen(); }));
            // Deferred deletions are flushed by hand, so the next round's lookups start without
            // the dialog just closed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

QTEST_MAIN(StoriesRailTest)
#include "test_stories_rail.moc"
