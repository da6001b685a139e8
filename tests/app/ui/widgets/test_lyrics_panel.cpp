/*
 * Drives the lyrics panel and the one-line strip with a fake server and a playback engine whose
 * position the tests set, then checks the text shown, the seeks made and the requests sent. A test
 * registers its reply for kLyricsPath before it opens the widget, since opening triggers the
 * fetch. Position changes go in through at(), and replies are awaited with the fixture's until().
 * Counting requests is as much a part of the checks as the text, because a needless reload would
 * also throw away an AI translation. The fixture and the account state are rebuilt for each test
 * and each data row.
 */
#include "../player_ui_fixture.h"
#include "domain/api/lyrics_service.h"
#include "platform/preferences.h"
#include "state/auth_state.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/lyrics_chip.h"
#include "ui/widgets/lyrics_karaoke_line.h"
#include "ui/widgets/lyrics_line_row.h"
#include "ui/widgets/lyrics_panel.h"
#include "ui/widgets/lyrics_text.h"
#include "ui/widgets/now_lyric_strip.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {
// The id in the path matches the track that openPanel() queues; the two have to change together.
const QString kLyricsPath = QStringLiteral("/api/tracks/1/lyrics");

QJsonObject doc(const QJsonArray &lines, const QJsonObject &extra = {})
{
    QJsonObject d{{"ok", true}, {"language", "en"}, {"lines", lines}};
    // insert() replaces a key that is already present, so extra can override the defaults as well
    // as add fields such as "status".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d.insert(it.key(), it.value());
    return d;
}

// Four lines starting at 1 s, 3 s, 5 s and 7 s.
QJsonArray msLines()
{
    // Only the first line carries an end, so the others must stay active until the next one
    // starts.
    return {QJsonObject{{"start_ms", 1000}, {"end_ms", 2900}, {"text", "one"}},
            QJsonObject{{"start_ms", 3000}, {"text", "two"}},
            QJsonObject{{"start_ms", 5000}, {"text", "three"}},
            QJsonObject{{"start_ms", 7000}, {"text", "four"}}};
}
} // namespace

class LyricsPanelTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // The scope is given only a raw pointer to this object; ownership stays here.
    std::unique_ptr<AuthState> auth;
    // Turns null if the panel is deleted through its parent, which keeps the delete in cleanup()
    // harmless.
    QPointer<LyricsPanel> panel;

    // Looked up on each call because init() sets the fixture up anew, and a stored pointer would
    // outlive its page.
    QWidget *home() const { return f.nav->findChild<QWidget *>(QStringLiteral("home")); }

    // Plays track 1 and opens a panel over the home page.
    void openPanel()
    {
        // A failed check returns from this helper only, not from the calling test. loaded() copes
        // with that by testing panel for null.
        QVERIFY(f.playQueue({1}));
        panel = new LyricsPanel(home());
        panel->setGeometry(0, 0, 420, 500);
        panel->show();
        f.settle();
    }

    bool loaded()
    {
        // Both conditions are needed: a reply such as "searching" yields a document while a
        // message still covers the lines.
        return f.until([&] { return panel && panel->doc() && panel->message().isEmpty(); });
    }

    void at(qint64 ms)
    {
        f.engine->setPosition(ms);
        f.settle();
    }

    int fetches() const { return f.server->count("GET", kLyricsPath); }

    QStringList requestedLangs() const
    {
        QStringList out;
        // Languages are listed in the order the requests were recorded, so tests can compare the
        // whole history, repeats included.
        for (const RecordedRequest &r : f.server->requests("GET", kLyricsPath))
            out.append(r.queryValue("lang"));
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: AuthState needs the fixture's api, and it must be in the scope before
        // a test builds a panel that follows the account's language.
        f.setUp();
        auth = std::make_unique<AuthState>(f.api.get());
        f.scope->provide<AuthState>(auth.get());
    }

    void cleanup()
    {
        // The panel goes first, while the player, server and account state it works with still
        // exist. The account state goes last, after the fixture whose scope was handed a pointer
        // to it.
        delete panel;
        f.tearDown();
        auth.reset();
    }

    void activeLineFollowsPositionAndTapSeeks_data()
    {
        // The three rows spell the same four start times in different ways, so one table of
        // expected steps serves them all.
        QTest::addColumn<QJsonArray>("lines");
        QTest::newRow("milliseconds") << msLines();
        QTest::newRow("seconds") << QJsonArray{QJsonObject{{"start", 1.0}, {"end", 2.9}, {"text", "one"}},
                                               QJsonObject{{"start", 3}, {"text", "two"}},
                                               QJsonObject{{"start", 5.0}, {"text", "three"}},
                                               QJsonObject{{"start", 7}, {"text", "four"}}};
        // Units are settled field by field: the third line starts at 5 seconds and ends at 6500
        // milliseconds.
        QTest::newRow("mixed") << QJsonArray{QJsonObject{{"t", 1.0}, {"text", "one"}},
                                             QJsonObject{{"start_ms", 3000}, {"text", "two"}},
                                             QJsonObject{{"start", 5}, {"end_ms", 6500}, {"text", "three"}},
                                             QJsonObject{{"t", 7}, {"text", "four"}}};
    }

    void activeLineFollowsPositionAndTapSeeks()
    {
        QFETCH(QJsonArray, lines);
        f.server->on("GET", kLyricsPath, FakeResponse::json(doc(lines)));
        openPanel();
        QVERIFY(loaded());
        QCOMPARE(panel->row(1)->mainText(), QStringLiteral("two"));

        const QList<QPair<qint64, int>> steps{{500, -1}, {1000, 0}, {2999, 0}, {3000, 1}, {6999, 2}, {9000, 3}};
        for (const auto &[ms, index] : steps) {
            at(ms);
            QCOMPARE(panel->activeIndex(), index);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(panel->row(i)->active(), i == index);
        }
        // Before the first line nothing scrolled; line 3 is aimed at 3 × 96 − 80
        // or the end of the list.
        QCOMPARE(panel->scrolledIndex(), 3);
        const int max = panel->list()->verticalScrollBar()->maximum();
        // The target is known as soon as the line changes; the scroll bar itself is compared only
        // after the animation has had time to finish.
        QCOMPARE(panel->scrollTarget(), std::min(208, max));
        // The scroll and the row's background reach their ends in 280 and 180 ms.
        f.settle(300);
        QCOMPARE(panel->list()->verticalScrollBar()->value(), panel->scrollTarget());
        QCOMPARE(panel->row(3)->decoration(), 1.0);
        // Row 2 was active at the 6999 step, so this checks that its highlight fades out again.
        QCOMPARE(panel->row(2)->decoration(), 0.0);

        // Drops the calls made while loading and stepping, so a seek found below can only come
        // from the click.
        f.engine->calls.clear();
        QTest::mouseClick(panel->row(2), Qt::LeftButton);
        QVERIFY(f.until([&] {
            for (const auto &c : f.engine->calls)
                if (c.op == QLatin1String("seek"))
                    return true;
            return false;
        }));
        // The wait above only proves that some seek happened. This pass checks its value: row 2
        // starts at 5 s, so 5000 ms is expected even where the reply gave seconds.
        bool seekedTo5s = false;
        for (const auto &c : f.engine->calls)
            seekedTo5s = seekedTo5s || (c.op == QLatin1String("seek") && qint64(c.value) == 5000);
        QVERIFY(seekedTo5s);
        QCOMPARE(fetches(), 1);
    }

    void bilingualRule_data()
    {
        QTest::addColumn<QJsonObject>("line");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("second");
        // The stray spaces are deliberate input: the expected texts have none, so both fields must
        // be trimmed.
        const QJsonObject both{{"start_ms", 0}, {"original", " 子午線 "}, {"text", "Meridian "}};
        QTest::newRow("both shown") << both << true << true << "子午線" << "Meridian";
        QTest::newRow("same text") << QJsonObject{{"start_ms", 0}, {"original", "la"}, {"text", "la"}} << true << true
                                   << "la" << "";
        QTest::newRow("no original") << QJsonObject{{"start_ms", 0}, {"text", "Meridian"}} << true << true
                                     << "Meridian" << "";
        // A text of blanks counts as missing, so the original moves up to the main line and no
        // second line appears.
        QTest::newRow("only original") << QJsonObject{{"start_ms", 0}, {"original", "子午線"}, {"text", " "}} << true
                                       << true << "子午線" << "";
        // With the switch off the main line is the translated text, not the original.
        QTest::newRow("switch off") << both << true << false << "Meridian" << "";
        QTest::newRow("untranslated") << both << false << true << "Meridian" << "";
    }

    void bilingualRule()
    {
        QFETCH(QJsonObject, line);
        QFETCH(bool, translated);
        QFETCH(bool, switchOn);
        QFETCH(QString, main);
        QFETCH(QString, second);
        // The preference outlives a panel, and the "switch off" row leaves it false. Without this
        // reset the next row would start with bilingual mode off.
        LyricsService::setBilingualPref(true);
        f.server->on("GET", kLyricsPath,
                     FakeResponse::json(doc({line}, {{"bilingual", true}, {"translated", translated}})));
        openPanel();
        QVERIFY(loaded());
        if (!switchOn) {
            QTest::mouseClick(panel->chip("lyricsBiChip"), Qt::LeftButton);
            QVERIFY(f.until([&] { return !panel->bilingual(); }));
            QVERIFY(!LyricsService::bilingualPref());
        }
        QCOMPARE(panel->row(0)->mainText(), main);
        QCOMPARE(panel->row(0)->secondText(), second);
        // The note depends on the reply's flag and the switch, not on a second line being there:
        // "same text" still expects it although its second text is empty.
        QCOMPARE(panel->factsText().contains("orig + translation"), translated && switchOn);
    }

    void trackWithoutLyricsIsAskedOnce()
    {
        // A server error reads to the user like a track without lyrics, and must not set off
        // retries.
        f.server->on("GET", kLyricsPath, FakeResponse::json(QJsonObject{{"error", "boom"}}, 500));
        openPanel();
        QVERIFY(f.until([&] { return panel->message() == QStringLiteral("No lyrics yet"); }));
        QCOMPARE(panel->findChild<PlainLabel *>("lyricsMessage")->text(), QStringLiteral("No lyrics yet"));
        // Repaints, position events and player notifications fetch nothing.
        panel->repaint();
        for (qint64 ms : {1000, 2000, 3000})
            at(ms);
        f.player->notifyListeners();
        f.settle();
        // The condition never holds, so this just lets 150 ms pass, giving an unwanted request
        // time to show up in the count.
        f.until([] { return false; }, 150);
        QCOMPARE(fetches(), 1);
        QCOMPARE(panel->message(), QStringLiteral("No lyrics yet"));
    }

    void bodyTexts_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("text");
        // The status outranks the content: four usable lines are present, yet the message is shown
        // and the list stays hidden.
        QTest::newRow("searching with lines") << doc(msLines(), {{"status", "searching"}}) << "Sorvane is searching…";
        QTest::newRow("not found") << doc({}, {{"status", "not_found"}}) << "No lyrics yet";
        // A status the panel doesn't know falls back to the loading text, not to "No lyrics yet".
        QTest::newRow("unknown status") << doc({}, {{"status", "queued"}}) << "Loading lyrics…";
    }

    void bodyTexts()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, text);
        f.server->on("GET", kLyricsPath, FakeResponse::json(reply));
        openPanel();
        // loaded() would never succeed here, as it wants an empty message.
        QVERIFY(f.until([&] { return panel->doc().has_value(); }));
        QCOMPARE(panel->message(), text);
        QVERIFY(!panel->list()->isVisible());
    }

    void staleReplyIsDroppedAndAccountLanguageFollowed()
    {
        // The reply for the first language comes late; the account's new
        // language is asked meanwhile and wins.
        f.server->on("GET", kLyricsPath, [](const RecordedRequest &r) {
            const QString lang = r.queryValue("lang");
            FakeResponse resp = FakeResponse::json(doc({QJsonObject{{"start_ms", 0}, {"text", "in " + lang}}}));
            // Only the "auto" reply is held back, so it arrives after the "fr" one although it was
            // asked for first.
            resp.delayMs = lang == QLatin1String("auto") ? 300 : 0;
            return resp;
        });
        openPanel();
        // The first request must have reached the server before the language changes; otherwise
        // there would be no late reply to drop.
        QVERIFY(f.until([&] { return fetches() == 1; }));
        QVERIFY(f.finish(auth->setLyricsDisplayLang("fr")));
        f.settle();
        QCOMPARE(panel->lang(), QStringLiteral("fr"));
        QVERIFY(f.until([&] { return panel->doc().has_value(); }));
        // Outlasts the delayed reply. Checking the row earlier would pass even if the old text
        // were about to overwrite the new one.
        f.waitPastDelay(300);
        QCOMPARE(requestedLangs(), (QStringList{"auto", "fr"}));
        QCOMPARE(panel->row(0)->mainText(), QStringLiteral("in fr"));
    }

    void languagePickIsStoredAndReloads()
    {
        // Of six entries, the plain string, the empty code and the second "de" are to be dropped,
        // leaving auto, de and ja. The panel adds "original" itself, right after "auto", which
        // makes four.
        f.server->on("GET", "/api/lyrics/languages",
                     FakeResponse::json(QJsonObject{{"languages", QJsonArray{QJsonObject{{"code", "auto"}, {"label", "A"}},
                                                                            "junk", QJsonObject{{"code", ""}},
                                                                            QJsonObject{{"code", "de"}},
                                                                            QJsonObject{{"code", "ja"}, {"label", "JP"}},
                                                                            QJsonObject{{"code", "de"}}}}}));
        f.server->on("GET", kLyricsPath, [](const RecordedRequest &r) {
            return FakeResponse::json(doc({QJsonObject{{"start_ms", 0}, {"text", "in " + r.queryValue("lang")}}}));
        });
        openPanel();
        QVERIFY(f.until([&] { return panel->languages().size() == 4; }));
        QCOMPARE(panel->languages(), (QStringList{"auto", "original", "de", "ja"}));
        // A label is looked up in steps: "ja" uses the one from the reply, "de" came without one
        // and shows its code, "uz" isn't in the reply but has a built-in name, and "xx" is known
        // nowhere, so its code is shown.
        QCOMPARE(panel->langLabel("de"), QStringLiteral("de"));
        QCOMPARE(panel->langLabel("ja"), QStringLiteral("JP"));
        QCOMPARE(panel->langLabel("original"), QStringLiteral("Original language only"));
        QCOMPARE(panel->langLabel("uz"), QStringLiteral("Oʻzbekcha (乌兹别克语)"));
        QCOMPARE(panel->langLabel("xx"), QStringLiteral("xx"));
        QVERIFY(loaded());

        QTest::mouseClick(panel->chip("lyricsLangChip"), Qt::LeftButton);
        QAbstractButton *row = nullptr;
        // The search starts at the window because the language list isn't looked for inside the
        // panel. The assignment within the condition is intended: it keeps the button for the
        // click and goes on waiting while it is null.
        QVERIFY(f.until([&] { return (row = f.nav->window()->findChild<QAbstractButton *>("lyricsLang_ja")); }));
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(f.until([&] { return panel->pickedLang() == QStringLiteral("ja"); }));
        // The pick is written to the preferences, not just held in the panel.
        QCOMPARE(Preferences::instance().getString(LyricsPanel::kLangPref), std::optional<QString>("ja"));
        QVERIFY(panel->chip("lyricsLangChip")->selected());
        QCOMPARE(panel->chip("lyricsLangChip")->text(), QStringLiteral("JP"));
        // This polls while the reload is under way, so row(0) is tested for null before it is
        // read.
        QVERIFY(f.until([&] { return panel->row(0) && panel->row(0)->mainText() == QStringLiteral("in ja"); }));

        // A pick holds against the account's language.
        QVERIFY(f.finish(auth->setLyricsDisplayLang("fr")));
        f.settle();
        QCOMPARE(panel->lang(), QStringLiteral("ja"));
        // The absence of "fr" shows that the account change didn't even cause a request, let alone
        // a change of text.
        QCOMPARE(requestedLangs(), (QStringList{"auto", "ja"}));

        // "Original only" has nothing to translate into.
        QTest::mouseClick(panel->chip("lyricsLangChip"), Qt::LeftButton);
        QVERIFY(f.until([&] { return (row = f.nav->window()->findChild<QAbstractButton *>("lyricsLang_original")); }));
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(f.until([&] { return panel->lang() == QStringLiteral("original"); }));
        QTest::mouseClick(panel->chip("lyricsAiChip"), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.snack() == QStringLiteral("Pick a translation language first"); }));
    }

    void aiTranslationFollowsTheUiLanguage()
    {
        // Echoing ui_lang into the text lets the row itself show which UI language a load was made
        // for.
        f.server->on("GET", kLyricsPath, [](const RecordedRequest &r) {
            return FakeResponse::json(doc({QJsonObject{{"start_ms", 0}, {"text", "hello " + r.queryValue("ui_lang")}}}));
        });
        // The first attempt is refused and the second succeeds, so one test covers both the
        // failure and the retry.
        f.server->onSequence("POST", "/api/lyrics/ai-translate",
                             {FakeResponse::json(QJsonObject{{"error", "bad"}}, 400),
                              FakeResponse::json(QJsonObject{{"lines", QJsonArray{"konnichiwa"}}, {"engine", "e1"}})});
        openPanel();
        QVERIFY(loaded());
        // Under "auto" a new UI language is a new load.
        QVERIFY(f.finish(f.locale->setCode("ja")));
        QVERIFY(f.until([&] { return panel->row(0) && panel->row(0)->mainText() == QStringLiteral("hello ja"); }));
        QCOMPARE(fetches(), 2);

        QTest::mouseClick(panel->chip("lyricsAiChip"), Qt::LeftButton);
        QVERIFY(f.until([&] { return !panel->translating(); }));
        // The locale was switched above, so the expected message has to come from the Japanese
        // strings.
        QCOMPARE(f.snack(), AppStrings("ja").t("lyrics.ai.fail"));
        QCOMPARE(panel->row(0)->mainText(), QStringLiteral("hello ja")); // unchanged

        // Bilingual mode is turned off first, so that a successful translation can be seen to turn
        // it back on.
        QTest::mouseClick(panel->chip("lyricsBiChip"), Qt::LeftButton);
        QVERIFY(!panel->bilingual());
        QTest::mouseClick(panel->chip("lyricsAiChip"), Qt::LeftButton);
        QVERIFY(f.until([&] { return !panel->translating(); }));
        const auto posts = f.server->requests("POST", "/api/lyrics/ai-translate");
        // No language was picked, so the panel is still on "auto" and the UI language serves as
        // the target.
        QCOMPARE(posts.last().json().toObject().value("target_lang").toString(), QStringLiteral("ja"));
        QCOMPARE(f.snack(), AppStrings("ja").t("lyrics.ai.done"));
        QVERIFY(panel->bilingual());
        QCOMPARE(panel->row(0)->mainText(), QStringLiteral("hello ja"));
        // The reply's lines are plain strings without times. The first becomes the second text of
        // row 0, while the main text stays as it was.
        QCOMPARE(panel->row(0)->secondText(), QStringLiteral("konnichiwa"));
        // "en" is the language field that doc() fills in, and "e1" is the engine named in the
        // translation reply.
        QCOMPARE(panel->factsText(), QStringLiteral("src en · show ja · orig + translation · e1"));
        // The translation stays: nothing is fetched again.
        at(100);
        // A reload here would replace the document and lose the translation, which came from a
        // separate request.
        f.player->notifyListeners();
        f.settle();
        QCOMPARE(fetches(), 2);
        QCOMPARE(panel->row(0)->secondText(), QStringLiteral("konnichiwa"));
    }

    void karaokeTiming()
    {
        const QJsonArray lines{QJsonObject{{"start_ms", 1000}, {"end_ms", 3000}, {"text", "a b c d"}},
                               QJsonObject{{"start_ms", 4000}, {"end_ms", 4100}, {"text", "e"}},
                               QJsonObject{{"start_ms", 5000}, {"text", "f"}}};
        // Goes through JSON text because LyricsText takes the app's own list type, not Qt's.
        const JsonList list = Json::parse(QJsonDocument(lines).toJson())->toArray();
        qint64 start = -1;
        // 3000 − 1000 gives 2000 ms, and the line's start comes back through the pointer.
        QCOMPARE(LyricsText::karaokeSpan(list, 0, std::nullopt, &start), qint64(2000));
        QCOMPARE(start, qint64(1000));
        // The line lasts only 4100 − 4000 = 100 ms, which is raised to a minimum of 500. A null
        // pointer means the caller doesn't want the start.
        QCOMPARE(LyricsText::karaokeSpan(list, 1, std::nullopt, nullptr), qint64(500));
        // The last line has no end and no successor, so a span of 4000 ms is assumed. With 6000
        // passed in, as in the next check, it becomes 6000 − 5000 = 1000.
        QCOMPARE(LyricsText::karaokeSpan(list, 2, std::nullopt, nullptr), qint64(4000));
        QCOMPARE(LyricsText::karaokeSpan(list, 2, qint64(6000), nullptr), qint64(1000));
        // Four tokens share 2000 ms, 500 each, so 1100 ms falls in token 2. A negative time gives
        // -1, and a time past the end stays on the last token, 3.
        QCOMPARE(LyricsText::karaokeToken(1100, 2000, 4), 2);
        QCOMPARE(LyricsText::karaokeToken(-1, 2000, 4), -1);
        QCOMPARE(LyricsText::karaokeToken(99999, 2000, 4), 3);

        f.server->on("GET", kLyricsPath, FakeResponse::json(doc(lines)));
        openPanel();
        QVERIFY(loaded());
        QTest::mouseClick(panel->chip("lyricsWordChip"), Qt::LeftButton);
        QVERIFY(panel->wordMode());
        // The line starts at 1000, so 1100 ms have passed and token 2 is due, as computed above.
        // At 2600 it is 1600 ms and token 3.
        at(2100);
        LyricsKaraokeLine *line = panel->row(0)->karaoke();
        QCOMPARE(line->tokens(), (QStringList{"a", "b", "c", "d"}));
        QVERIFY(line->isVisible());
        // In word mode the karaoke line takes the place of the plain label; showing both would
        // double the text.
        QVERIFY(!panel->row(0)->mainLabel()->isVisible());
        QCOMPARE(line->current(), 2);
        at(2600);
        QCOMPARE(line->current(), 3);
        // Row 1 starts at 4000, so at 2600 none of its tokens may be lit.
        QCOMPARE(panel->row(1)->karaoke()->current(), -1);
    }

    void rtlDetection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("latin") << "Hello there" << false;
        QTest::newRow("cjk") << "子午線" << false;
        // A single right-to-left letter decides, even after Latin text; there is no majority
        // count.
        QTest::newRow("one hebrew letter") << QString("abc ") + QChar(0x05D0) << true;
        QTest::newRow("arabic") << "العربية" << true;
        // U+200F is the invisible right-to-left mark, which counts although it is no letter.
        QTest::newRow("latin with RLM") << QString("abc") + QChar(0x200F) << true;
        QTest::newRow("presentation form") << QString(QChar(0xFEFB)) << true;
        // U+0800 lies directly after the block ending at U+07FF, which pins down the upper limit
        // against an off-by-one.
        QTest::newRow("just past the range") << QString(QChar(0x0800)) << false;
        QTest::newRow("empty") << "" << false;
    }

    void rtlDetection()
    {
        QFETCH(QString, text);
        QFETCH(bool, rtl);
        QCOMPARE(LyricsText::textIsRtl(text), rtl);
    }

    void stripShowsTheCurrentLineAndOpensTheLyrics()
    {
        f.server->on("GET", kLyricsPath,
                     FakeResponse::json(doc({QJsonObject{{"start_ms", 1000}, {"original", "子午線"}, {"text", "Meridian"}}},
                                            {{"bilingual", true}, {"translated", true}})));
        QVERIFY(f.playQueue({1}));
        // The callback captures this counter by reference, so the strip must not outlive the test
        // body.
        int opened = 0;
        auto *strip = new NowLyricStrip([&opened]() { ++opened; }, home());
        strip->setGeometry(0, 0, 400, 160);
        strip->show();
        QVERIFY(f.until([&] { return strip->doc().has_value(); }));
        at(500);
        QVERIFY(!strip->showsLine()); // before the first line it takes no space
        at(1500);
        QVERIFY(strip->showsLine());
        QCOMPARE(strip->mainText(), QStringLiteral("子午線"));
        QCOMPARE(strip->secondText(), QStringLiteral("Meridian"));
        // Three more positions within the same line must not lead to another fetch.
        for (int i = 0; i < 3; ++i)
            at(1600 + i);
        QCOMPARE(fetches(), 1);
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(opened, 1);
        // cleanup() only deletes the panel, so the strip is removed here, while the counter and
        // the fixture are still alive.
        delete strip;
    }
};

// The generated main() runs init() and cleanup() around every data row as well, so rows can't pass
// fixture state to one another.
QTEST_MAIN(LyricsPanelTest)
#include "test_lyrics_panel.moc"
