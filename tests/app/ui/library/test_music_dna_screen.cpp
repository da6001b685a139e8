/*
 * Feeds the Music DNA page canned replies from a fake server and checks what its headline,
 * summary, axis bars and genre chips make of them. A test registers its replies first, because the
 * page sends its request without further prompting once open() pushes it. loaded() then waits for
 * the reply to be handled, and only after that are the page's accessors compared. The later tests
 * cover refreshing, replies that arrive out of order and a page closed while its request is still
 * running.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/plain_label.h"
#include "ui/library/music_dna_screen.h"
#include "ui/widgets/clm_button.h"

#include <QJsonArray>
#include <QtTest>

// Lets FakeResponse travel in a QVariant, which is how QTest stores table cells;
// failuresShowTheirText_data uses it as a column type.
Q_DECLARE_METATYPE(FakeResponse)

namespace {
const QString kDna = QStringLiteral("/api/ai/dna");

// Wraps a profile in the envelope the page expects. Tests of a broken envelope build the body by
// hand instead.
QJsonObject reply(const QJsonObject &dna) { return QJsonObject{{"dna", dna}}; }
} // namespace

class MusicDnaScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // The push is not awaited; settle gives the page time to appear. The returned pointer is not
    // guarded, so a test that closes the page has to hold it in a QPointer.
    MusicDnaScreen *open()
    {
        auto *page = new MusicDnaScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    // Returns whether loading ended while until was still waiting, so callers wrap it in QVERIFY.
    // The outcome is stored before the second settle, which lets the widgets catch up with the new
    // data.
    bool loaded(MusicDnaScreen *page)
    {
        const bool done = f.until([&] { return !page->isLoading(); });
        f.settle();
        return done;
    }

    static QStringList axisNames(MusicDnaScreen *page)
    {
        QStringList out;
        for (PlainLabel *label : page->axisLabels())
            out.append(label->text());
        return out;
    }

private Q_SLOTS:
    // QtTest runs init and cleanup around each data row too, so each row gets a setUp and tearDown
    // of its own.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void aFullProfile()
    {
        f.server->on("GET", kDna,
                     FakeResponse::json(reply(QJsonObject{{"label", "Night driver"},
                                                          {"avg_bpm", 118.5},
                                                          {"plays_sampled", 42},
                                                          {"axes", QJsonObject{{"energy", 0.8}, {"variety", 0.25}, {"loyalty", 1}, {"discovery", 0}}},
                                                          {"top_genres", QJsonArray{QJsonObject{{"genre", "funk"}, {"weight", 0.5}},
                                                                                    QJsonObject{{"genre", "<b>folk</b>"}, {"weight", 3}}}}})));
        MusicDnaScreen *page = open();
        QCOMPARE(page->title(), QString("Music DNA"));
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->headline()->text(), QString("Night driver"));
        QCOMPARE(page->summary()->text(), QString("Avg BPM 118.5 · 42 plays sampled"));
        // QJsonObject keeps its keys sorted, so the reply lists discovery first. The expected
        // order is therefore the page's own, and the bar fractions follow the same order.
        QCOMPARE(axisNames(page), (QStringList{"Energy", "Variety", "Loyalty", "Discovery"}));
        QCOMPARE(page->barFractions(), (QList<double>{0.8, 0.25, 1.0, 0.0}));
        // Weights are printed as they come: 3 is not cut to 1 as an axis value would be. The tags
        // in the genre name stay literal text.
        QCOMPARE(page->genreChips(), (QStringList{"funk · 0.5", "<b>folk</b> · 3"}));
    }

    // The reply itself is an object in all four rows and only the profile is missing, null, of the
    // wrong type or empty. The page treats that as an empty profile, not as a failure.
    void defaultsWithoutAProfile_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("no dna") << QJsonObject{{"ok", true}};
        QTest::newRow("dna null") << QJsonObject{{"dna", QJsonValue::Null}};
        QTest::newRow("dna not an object") << QJsonObject{{"dna", "strong"}};
        QTest::newRow("empty dna") << reply(QJsonObject{});
    }
    void defaultsWithoutAProfile()
    {
        QFETCH(QJsonObject, body);
        f.server->on("GET", kDna, FakeResponse::json(body));
        MusicDnaScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->headline()->text(), QString("Your taste"));
        QCOMPARE(page->summary()->text(), QString("Avg BPM — · 0 plays sampled"));
        QCOMPARE(page->barFractions(), (QList<double>{0, 0, 0, 0}));
        QVERIFY(page->genreChips().isEmpty());
    }

    // Numbers are limited to the range 0 to 1, so 1.7 fills the bar and -0.2 empties it. Anything
    // that is not a number counts as 0; the text "0.9" is not parsed.
    void axisValuesAreHeldToTheBar_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("fraction");
        QTest::newRow("above one") << QJsonValue(1.7) << 1.0;
        QTest::newRow("below zero") << QJsonValue(-0.2) << 0.0;
        QTest::newRow("inside") << QJsonValue(0.35) << 0.35;
        QTest::newRow("integer one") << QJsonValue(1) << 1.0;
        QTest::newRow("a text") << QJsonValue("0.9") << 0.0;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0.0;
        QTest::newRow("an object") << QJsonValue(QJsonObject{{"v", 1}}) << 0.0;
    }
    void axisValuesAreHeldToTheBar()
    {
        QFETCH(QJsonValue, value);
        QFETCH(double, fraction);
        f.server->on("GET", kDna, FakeResponse::json(reply(QJsonObject{{"axes", QJsonObject{{"variety", value}}}})));
        MusicDnaScreen *page = open();
        QVERIFY(loaded(page));
        // Variety is the second axis, so its value lands at index 1, while the three axes left out
        // of the reply stay at 0.
        QCOMPARE(page->barFractions(), (QList<double>{0, fraction, 0, 0}));
    }

    // Each part falls back by itself: a missing genre becomes "?" and a missing weight becomes 0.
    // A bare string is not taken for a genre name, so "jazz" gives "? · 0", whereas the number
    // 1999 is accepted and turned into text.
    void genreChips_data()
    {
        QTest::addColumn<QJsonValue>("entry");
        QTest::addColumn<QString>("chip");
        QTest::newRow("both") << QJsonValue(QJsonObject{{"genre", "jazz"}, {"weight", 0.12}}) << "jazz · 0.12";
        QTest::newRow("no weight") << QJsonValue(QJsonObject{{"genre", "jazz"}}) << "jazz · 0";
        QTest::newRow("no genre") << QJsonValue(QJsonObject{{"weight", 2}}) << "? · 2";
        QTest::newRow("not an object") << QJsonValue("jazz") << "? · 0";
        QTest::newRow("a number genre") << QJsonValue(QJsonObject{{"genre", 1999}, {"weight", 1}}) << "1999 · 1";
    }
    void genreChips()
    {
        QFETCH(QJsonValue, entry);
        QFETCH(QString, chip);
        f.server->on("GET", kDna, FakeResponse::json(reply(QJsonObject{{"top_genres", QJsonArray{entry}}})));
        MusicDnaScreen *page = open();
        QVERIFY(loaded(page));
        // A malformed entry still yields one chip rather than being dropped.
        QCOMPARE(page->genreChips(), QStringList{chip});
    }

    // Scalars of the wrong type are shown as text (7 becomes "7", "fast" stays "fast"), while
    // containers of the wrong type count as empty. Only the start of the summary is compared,
    // which leaves the text for an array in plays_sampled open.
    void wrongTypesDoNotBreakThePage()
    {
        f.server->on("GET", kDna,
                     FakeResponse::json(reply(QJsonObject{{"label", 7}, {"avg_bpm", "fast"}, {"plays_sampled", QJsonArray{1}}, {"axes", "high"},
                                                          {"top_genres", QJsonObject{{"genre", "funk"}}}})));
        MusicDnaScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->headline()->text(), QString("7"));
        QVERIFY(page->summary()->text().startsWith("Avg BPM fast · "));
        QCOMPARE(page->barFractions(), (QList<double>{0, 0, 0, 0}));
        QVERIFY(page->genreChips().isEmpty());
    }

    void failuresShowTheirText_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("message");
        QTest::newRow("signed out") << FakeResponse::json(QJsonObject{{"detail", "Not signed in"}}, 401) << "Not signed in";
        // An array as the whole reply is an error, unlike an object without a usable "dna", which
        // gives the default page.
        QTest::newRow("not an object") << FakeResponse::json(QJsonArray{1}) << "TypeError: The taste profile reply is not an object";
    }
    void failuresShowTheirText()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, message);
        f.server->on("GET", kDna, response);
        MusicDnaScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::Message);
        QCOMPARE(page->messageText(), message);
        // An unset loadError compares as an empty string, so the test fails with a readable
        // difference instead of reading an empty optional.
        QCOMPARE(page->loadError().value_or(QString()), message);
    }

    void refreshReplacesTheProfileAndKeepsItOnFailure()
    {
        // Each request takes the next reply: the first load gets "First", the first refresh the
        // 500 and the second refresh "Second".
        f.server->onSequence("GET", kDna,
                             {FakeResponse::json(reply(QJsonObject{{"label", "First"}})),
                              FakeResponse::json(QJsonObject{{"detail", "Try later"}}, 500),
                              FakeResponse::json(reply(QJsonObject{{"label", "Second"}, {"plays_sampled", 9}}))});
        MusicDnaScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->headline()->text(), QString("First"));

        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        // Compared directly after the click with no wait between, so the page has to switch to
        // Loading inside the click itself, even though it already holds a profile.
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        QVERIFY(loaded(page));
        QCOMPARE(page->messageText(), QString("Try later"));
        // The failure message covers the page, but the profile of the last good load is still held
        // behind it.
        QCOMPARE(page->dna()->value(QStringLiteral("label")).toString(), QString("First"));

        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->headline()->text(), QString("Second"));
        QCOMPARE(page->summary()->text(), QString("Avg BPM — · 9 plays sampled"));
        QCOMPARE(f.server->count("GET", kDna), 3);
    }

    void anOlderReplyNeverReplacesANewerOne()
    {
        FakeResponse slow = FakeResponse::json(reply(QJsonObject{{"label", "Old"}}));
        slow.delayMs = 300;
        f.server->onSequence("GET", kDna, {slow, FakeResponse::json(reply(QJsonObject{{"label", "New"}}))});
        MusicDnaScreen *page = open();
        // The first request must have reached the server before the refresh is sent. Otherwise the
        // refresh could take the slow reply and the two would swap roles.
        QVERIFY(f.until([&] { return f.server->count("GET", kDna) == 1; }));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(loaded(page));
        QCOMPARE(page->headline()->text(), QString("New"));
        // The newer reply ends the loading early, so the test has to outwait the 300 ms of the
        // older one before a late overwrite could show.
        f.waitPastDelay(300);
        QCOMPARE(page->headline()->text(), QString("New"));
        QVERIFY(!page->isLoading());
    }

    void aClosedPageTakesNoReply()
    {
        FakeResponse slow = FakeResponse::json(reply(QJsonObject{{"label", "Late"}}));
        slow.delayMs = 200;
        f.server->on("GET", kDna, slow);
        // QPointer turns null when the page is destroyed, which is how the test sees that popping
        // deletes it while the reply is still delayed.
        QPointer<MusicDnaScreen> page = open();
        f.nav->pop();
        f.settle(400);
        QVERIFY(!page);
        f.waitPastDelay(200);
        QCOMPARE(f.server->count("GET", kDna), 1);
    }
};

// The Q_OBJECT class is defined in a source file, so its moc code has to be included here, after
// the class.
QTEST_MAIN(MusicDnaScreenTest)
#include "test_music_dna_screen.moc"
