// The sponsored card: when it asks for an ad, what it shows, and what a
// click reports and opens.
#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "page_rig.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "test_environment.h"
#include "ui/kit/network_image.h"
#include "ui/social/native_ad_card.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

// Lets a FakeResponse travel in a QVariant, which the "report" column of the click table and its
// QFETCH need.
Q_DECLARE_METATYPE(FakeResponse)

class SponsoredCardTest : public QObject, public PageRig {
    Q_OBJECT

    LocaleState *locale = nullptr;
    // Belongs to the window. It turns null when the window is destroyed, until open() sets it
    // again.
    QPointer<NativeAdCard> card;
    // Links handed to the launcher during the current test, in order.
    QStringList opened;

    // Each call is a new showing: replacing the window destroys the previous one together with its
    // card. Register the reply first, since the card may ask as soon as it is up.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        card = new NativeAdCard(QStringLiteral("home_feed"), window.get());
        layout->addWidget(card);
        layout->addStretch(1);
        window->resize(900, 600);
        window->show();
    }

    void serveAd(const QJsonValue &ad) { server->on("GET", "/api/ads/slots", FakeResponse::json(QJsonObject{{"ad", ad}})); }

    // Counts over the whole test, not per card, so a second card's request brings it to 2.
    int slotRequests() const { return server->count("GET", "/api/ads/slots"); }
    int clickReports() const { return server->count("POST", "/api/ads/click"); }

private Q_SLOTS:
    void init()
    {
        // Comes first, because the locale state needs the scope that the rig creates.
        setUpRig({.manualClock = true, .english = true});
        locale = new LocaleState(DeviceLocale::process(), scope.get());
        scope->provide<LocaleState>(locale);
        // One test object serves all tests, so links from an earlier test would otherwise remain.
        opened.clear();
        // Records the link in place of a browser and reports success.
        setExternalUrlLauncher([this](const QString &url) {
            opened.append(url);
            return true;
        });
    }

    void cleanup()
    {
        // The launcher holds a pointer to this object and is set outside the rig, so it has to be
        // removed separately.
        setExternalUrlLauncher({});
        tearDownRig();
    }

    void noAdTakesNoSpace_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no ad") << QByteArray("{}");
        QTest::newRow("null") << QByteArray("{\"ad\": null}");
        QTest::newRow("empty") << QByteArray("{\"ad\": {}}");
        QTest::newRow("not an object") << QByteArray("{\"ad\": [1]}");
        // The ad inside is well formed, but the reply itself is a list and must be refused as a
        // whole.
        QTest::newRow("a list") << QByteArray("[{\"ad\": {\"title\": \"x\"}}]");
        // Empty bytes stand for a 500 answer, not for an empty body.
        QTest::newRow("failure") << QByteArray();
    }
    void noAdTakesNoSpace()
    {
        QFETCH(QByteArray, reply);
        server->on("GET", "/api/ads/slots",
                   reply.isEmpty() ? FakeResponse::text("down", 500) : FakeResponse::text(reply, 200, "application/json"));
        open();
        QVERIFY(until([&] { return slotRequests() == 1; }));
        // The request count rises before the card has handled the answer. These turns and the
        // short wait give it time to do so, as there is no event that says "no ad was shown".
        turn();
        QTest::qWait(20);
        turn();
        QVERIFY(!card->ad());
        QVERIFY(card->isHidden());
        const RecordedRequest sent = server->requests("GET", "/api/ads/slots").constFirst();
        // The slot name given to the constructor must arrive unchanged in the query.
        QCOMPARE(sent.queryValue("slot"), QStringLiteral("home_feed"));
        QCOMPARE(sent.queryValue("device"), QStringLiteral("macos"));
    }

    // One slot request per showing: notices while the first is running or
    // after an ad arrived ask nothing more; a card without an ad asks again.
    void oneSlotRequestPerShowing()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{{"ad", QJsonObject{{"title", "<b>Deal</b>"}, {"description", "Line"}}}});
        // Keeps the first request running while the two notices below arrive.
        slow.delayMs = 100;
        server->on("GET", "/api/ads/slots", slow);
        open();
        auth->notifyListeners();
        locale->notifyListeners();
        QVERIFY(until([&] { return card->ad().has_value(); }));
        for (int i = 0; i < 3; ++i) {
            auth->notifyListeners();
            // The rig starts in English, so zh, en, zh is a real language change each time and not
            // a repeated value.
            fireAndForget(locale->setCode(i % 2 ? "en" : "zh"));
        }
        turn();
        // Gives a wrongly started extra request time to reach the server before the count is
        // checked.
        QTest::qWait(150);
        turn();
        QCOMPARE(slotRequests(), 1);
        QVERIFY(card->isVisible());
        // Without an image link the card shows the megaphone in place of a picture.
        QVERIFY(card->megaphone());
        QVERIFY(!card->picture());
        auto *title = card->findChild<QLabel *>("adTitle");
        QCOMPARE(title->text(), QStringLiteral("<b>Deal</b>"));
        // Plain text format makes the label show the tags of the title as characters instead of
        // bold text.
        QCOMPARE(title->textFormat(), Qt::PlainText);

        // A new showing asks again, with its own request.
        open();
        QVERIFY(until([&] { return card->ad().has_value(); }));
        QCOMPARE(slotRequests(), 2);

        // Without an ad, each notice asks once more.
        serveAd(QJsonValue::Null);
        open();
        // Waiting for the count alone isn't enough: a notice that arrives while the third request
        // is still loading would be ignored.
        QVERIFY(until([&] { return slotRequests() == 3 && !card->loading(); }));
        turn();
        auth->notifyListeners();
        QVERIFY(until([&] { return slotRequests() == 4; }));
    }

    void pictureAndTexts()
    {
        // Covers three conversions: a number as title becomes "12", an empty description creates
        // no label at all, and a relative image link is completed with the server's base address.
        serveAd(QJsonObject{{"title", 12}, {"description", ""}, {"image_url", "/media/covers/album-1.png"}});
        open();
        QVERIFY(until([&] { return card->ad().has_value(); }));
        QVERIFY(!card->megaphone());
        QVERIFY(card->picture());
        QCOMPARE(card->picture()->url(), server->baseUrl() + "/media/covers/album-1.png");
        QCOMPARE(card->picture()->size(), QSize(64, 64));
        QCOMPARE(card->findChild<QLabel *>("adTitle")->text(), QStringLiteral("12"));
        QVERIFY(!card->findChild<QLabel *>("adDescription"));
        QCOMPARE(card->findChild<QLabel *>("adBadge")->text(), AppStrings("en").t("ad.sponsored"));
        QCOMPARE(card->findChild<QLabel *>("adOpen")->text(), AppStrings("en").t("ad.open"));
    }

    // What a click reports and which link it opens, by the ad and the
    // report's reply. Only http(s) links ever reach the browser.
    void clicks_data()
    {
        QTest::addColumn<QJsonValue>("impression");
        QTest::addColumn<QString>("adTarget");
        QTest::addColumn<FakeResponse>("report");
        QTest::addColumn<int>("reports");
        QTest::addColumn<QStringList>("opens");
        // The ad's own link is only a fallback for a report that fails or can't be used. A report
        // that answers properly decides alone, even when it names no link.
        const QString own = "https://ads.example/own";
        const auto target = [](const QJsonValue &v) { return FakeResponse::json(QJsonObject{{"target_url", v}}); };
        QTest::newRow("report link") << QJsonValue("imp-1") << own << target("https://ads.example/t") << 1
                                     << QStringList{"https://ads.example/t"};
        // Without an impression id the click does nothing: no report is sent and the ad's own link
        // isn't opened either.
        QTest::newRow("no impression id") << QJsonValue(QJsonValue::Undefined) << own << target("https://ads.example/t") << 0 << QStringList{};
        QTest::newRow("null impression id") << QJsonValue(QJsonValue::Null) << own << target("https://x") << 0 << QStringList{};
        // A numeric id is accepted and must be reported as a number.
        QTest::newRow("report without link") << QJsonValue(7) << own << FakeResponse::json(QJsonObject{}) << 1 << QStringList{};
        QTest::newRow("report with empty link") << QJsonValue("i") << own << target("") << 1 << QStringList{};
        QTest::newRow("report 500") << QJsonValue("i") << own << FakeResponse::text("boom", 500) << 1 << QStringList{own};
        QTest::newRow("report not an object") << QJsonValue("i") << own << FakeResponse::json(QJsonArray{}) << 1 << QStringList{own};
        // A link of the wrong type makes the report unusable, so the ad's own link opens. An empty
        // text link is a valid answer and opens nothing.
        QTest::newRow("report link not text") << QJsonValue("i") << own << target(5) << 1 << QStringList{own};
        QTest::newRow("report 500, no own link") << QJsonValue("i") << QString() << FakeResponse::text("boom", 500) << 1 << QStringList{};
        // A refused link from the report doesn't fall back to the ad's own link, although that one
        // would be allowed.
        QTest::newRow("file link from the report") << QJsonValue("i") << own << target("file:///etc/passwd") << 1 << QStringList{};
        QTest::newRow("file link of the ad") << QJsonValue("i") << "file:///etc/passwd" << FakeResponse::text("boom", 500) << 1
                                             << QStringList{};
    }
    void clicks()
    {
        QFETCH(QJsonValue, impression);
        QFETCH(QString, adTarget);
        QFETCH(FakeResponse, report);
        QFETCH(int, reports);
        QFETCH(QStringList, opens);
        QJsonObject ad{{"title", "Deal"}};
        // Undefined leaves the key out and null is sent as null, so the two rows test different
        // ads.
        if (!impression.isUndefined())
            ad.insert("impression_id", impression);
        if (!adTarget.isEmpty())
            ad.insert("target_url", adTarget);
        serveAd(ad);
        server->on("POST", "/api/ads/click", report);
        open();
        QVERIFY(until([&] { return card->ad().has_value(); }));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        // opening() stays true until the report has been answered and handled. Where no report is
        // sent, it is false straight away.
        QVERIFY(until([&] { return !card->opening(); }));
        turn();
        QCOMPARE(clickReports(), reports);
        if (reports) {
            const QJsonObject body = server->requests("POST", "/api/ads/click").constFirst().json().toObject();
            // The report carries the impression id and nothing else, with the same JSON type as in
            // the ad.
            QCOMPARE(body.keys(), QStringList{"impression_id"});
            QCOMPARE(body.value("impression_id"), impression);
        }
        QCOMPARE(opened, opens);
    }

    void twoQuickClicksReportOnce()
    {
        serveAd(QJsonObject{{"title", "Deal"}, {"impression_id", "imp-9"}});
        FakeResponse slow = FakeResponse::json(QJsonObject{{"target_url", "https://ads.example/t"}});
        // Keeps the first report pending, so the key press surely falls into the time when the
        // card is still opening.
        slow.delayMs = 100;
        server->on("POST", "/api/ads/click", slow);
        open();
        QVERIFY(until([&] { return card->ad().has_value(); }));
        // The Return key is the second way to activate the card and shares the same guard as the
        // mouse.
        card->setFocus();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::keyClick(card, Qt::Key_Return);
        QVERIFY(card->opening());
        QVERIFY(until([&] { return !card->opening(); }));
        turn();
        QCOMPARE(clickReports(), 1);
        QCOMPARE(opened, QStringList{"https://ads.example/t"});
        // Once handled, the next click reports again.
        QTest::keyClick(card, Qt::Key_Return);
        // The count reaches 2 while the second report is still unanswered, so the wait also covers
        // the end of its handling.
        QVERIFY(until([&] { return clickReports() == 2 && !card->opening(); }));
    }
};

QTEST_MAIN(SponsoredCardTest)
#include "test_sponsored_card.moc"
