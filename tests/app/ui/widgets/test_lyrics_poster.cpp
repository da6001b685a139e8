/*
 * Drives the lyrics poster sheet through the player fixture, with a fake server answering the
 * lyrics lookup, and checks which lines it picks, what it copies and how often it asks. A case
 * registers a reply, may start playback and set the engine position, then calls open(), which
 * shows the sheet and normally waits for the lookup. The reply has to be registered first, because
 * the request goes out as the sheet appears. Results are read back through posterLines(), the
 * chosen JSON lines, and shownLines(), the strings on view.
 */
#include "../player_ui_fixture.h"

#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clipboard.h"
#include "ui/widgets/lyrics_poster.h"

#include <QAbstractButton>
#include <QLabel>
#include <QJsonArray>
#include <QTest>

class TestLyricsPoster : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Owned here while the scope gets only a raw pointer, so init() creates it after the fixture's
    // API and cleanup() frees it after the fixture is down.
    std::unique_ptr<AuthState> auth;

    // Ten lines "line 0" … "line 9", line i starting at (i + 1) s.
    static QJsonArray tenLines()
    {
        QJsonArray lines;
        for (int i = 0; i < 10; ++i)
            lines.append(QJsonObject{{"start_ms", (i + 1) * 1000}, {"text", QStringLiteral("line %1").arg(i)}});
        return lines;
    }

    // With a delay the reply is held back that many milliseconds, which lets a case look at the
    // sheet while it is still loading.
    void serve(qint64 id, const QJsonArray &lines, int delayMs = 0)
    {
        FakeResponse reply = FakeResponse::json(QJsonObject{{"ok", true}, {"lines", lines}});
        reply.delayMs = delayMs;
        f.server->on("GET", QStringLiteral("/api/tracks/%1/lyrics").arg(id), reply);
    }

    // Opens the poster for `track`; with `loaded`, waits for its lookup.
    LyricsPosterSheet *open(const Track &track, bool loaded = true)
    {
        fireAndForget(showLyricsPoster(f.nav.get(), track));
        f.settle();
        // Posters that are no longer shown are passed over; with none shown the result is null,
        // which callers check first.
        LyricsPosterSheet *poster = nullptr;
        for (LyricsPosterSheet *p : f.nav->findChildren<LyricsPosterSheet *>()) {
            if (Navigator::isShown(p))
                poster = p;
        }
        // The outcome of the wait is dropped, so callers check loading() or the lines themselves.
        if (poster && loaded)
            f.until([&]() { return !poster->loading(); });
        return poster;
    }

    static QStringList texts(const JsonList &lines)
    {
        QStringList out;
        for (const JsonValue &line : lines)
            out.append(line.toMap().value(QStringLiteral("text")).toString());
        return out;
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        auth = std::make_unique<AuthState>(f.api.get());
        f.scope->provide<AuthState>(auth.get());
    }

    void cleanup()
    {
        f.tearDown();
        auth.reset();
    }

    void startsOneLineBeforeThePlayingLine_data()
    {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QStringList>("expected");
        const QStringList first{"line 0", "line 1", "line 2", "line 3"};
        QTest::newRow("before the first line") << qint64(500) << first;
        QTest::newRow("on line 0") << qint64(1000) << first;
        QTest::newRow("on line 1") << qint64(2500) << first;
        QTest::newRow("on line 5") << qint64(6000) << QStringList{"line 4", "line 5", "line 6", "line 7"};
        QTest::newRow("on the last line") << qint64(10500) << QStringList{"line 8", "line 9"};
    }

    void startsOneLineBeforeThePlayingLine()
    {
        QFETCH(qint64, positionMs);
        QFETCH(QStringList, expected);
        serve(42, tenLines());
        QVERIFY(f.playQueue({42}));
        f.engine->setPosition(positionMs);
        LyricsPosterSheet *poster = open(PlayerUiFixture::track(42));
        QVERIFY(poster);
        QVERIFY(!poster->loading());
        QCOMPARE(texts(poster->posterLines()), expected);
        QCOMPARE(poster->shownLines(), expected);
        QVERIFY(f.playsFinish(1));
    }

    // The position of another track says nothing about this one.
    void trackNotPlayingStartsAtItsFirstLine()
    {
        serve(42, tenLines());
        QVERIFY(f.playQueue({7}));
        f.engine->setPosition(6000);
        LyricsPosterSheet *poster = open(PlayerUiFixture::track(42));
        QVERIFY(poster);
        QCOMPARE(texts(poster->posterLines()), (QStringList{"line 0", "line 1", "line 2", "line 3"}));
        QVERIFY(f.playsFinish(1));
    }

    void twoLinesOrNone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonArray>("lines");
        QTest::addColumn<QStringList>("shown");
        const QJsonArray two{QJsonObject{{"start_ms", 0}, {"text", "one"}}, QJsonObject{{"start_ms", 900}, {"text", "two"}}};
        const QStringList need{"Play a track with lyrics first"};
        QTest::newRow("two lines") << 200 << two << QStringList{"one", "two"};
        QTest::newRow("no lines") << 200 << QJsonArray() << need;
        // Entries that are not JSON objects are dropped instead of becoming blank lines, so this
        // row ends like the empty list.
        QTest::newRow("not maps") << 200 << QJsonArray{"text", 3} << need;
        // The body holds two good lines, so it is the status alone that brings up the message.
        QTest::newRow("backend error") << 500 << two << need;
    }

    void twoLinesOrNone()
    {
        QFETCH(int, status);
        QFETCH(QJsonArray, lines);
        QFETCH(QStringList, shown);
        f.server->on("GET", "/api/tracks/9/lyrics", FakeResponse::json(QJsonObject{{"lines", lines}}, status));
        LyricsPosterSheet *poster = open(PlayerUiFixture::track(9));
        QVERIFY(poster);
        QVERIFY(!poster->loading());
        // shownLines() also reports the message that stands in for missing lyrics, so one
        // comparison serves all the rows.
        QCOMPARE(poster->shownLines(), shown);
        // The button copies the title, artist and link all the same.
        QVERIFY(poster->posterText().startsWith(QLatin1String("Track 9\nArtist 9\n")));
        QVERIFY(poster->posterText().endsWith(f.api->base() + QStringLiteral("/t/9")));
    }

    void copiesTheTextAndCloses()
    {
        // Four entries become four strings: the first gives its trimmed original and its text, the
        // second is shown once because both are equal, the third has only its text, and the blank
        // fourth is dropped.
        serve(45, QJsonArray{QJsonObject{{"start_ms", 0}, {"original", " Hola "}, {"text", "Hello"}},
                             QJsonObject{{"start_ms", 1}, {"original", "Same"}, {"text", "Same"}},
                             QJsonObject{{"start_ms", 2}, {"original", ""}, {"text", "Only"}},
                             QJsonObject{{"start_ms", 3}, {"text", "   "}}});
        Track track = PlayerUiFixture::track(45);
        track.title = QStringLiteral("Song <b>x</b>");
        // Without an artist the copied text goes from the title straight to the first lyric, with
        // no empty line between.
        track.artistName = QString();
        // The click below closes the sheet, which may delete it, so the pointer has to notice.
        QPointer<LyricsPosterSheet> poster = open(track);
        QVERIFY(poster);
        QCOMPARE(poster->shownLines(), (QStringList{"Hola", "Hello", "Same", "Only"}));
        // Plain text keeps the tag in the title as typed characters; a label left to detect rich
        // text would render it.
        QCOMPARE(poster->findChild<QLabel *>("posterTitle")->textFormat(), Qt::PlainText);
        // Emptied first so that text from an earlier copy cannot satisfy the comparison.
        Clipboard::setText(QString());
        QTest::mouseClick(poster->copyButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(Clipboard::text(), "Song <b>x</b>\nHola\nHello\nSame\nOnly\n" + f.api->base() + "/t/45");
        QCOMPARE(f.snack(), QStringLiteral("Link copied"));
        QVERIFY(!Navigator::stillShown(poster));
    }

    // The account's lyrics language, "auto" while unset; the answer is
    // cached, so a second poster asks nothing.
    void asksInTheAccountsLanguage()
    {
        serve(42, tenLines());
        // QVERIFY returns without a value and so cannot stand in a lambda returning bool; failure
        // is handed to the QVERIFY around each call.
        auto openAndClose = [&]() {
            LyricsPosterSheet *poster = open(PlayerUiFixture::track(42));
            if (!poster || poster->posterLines().size() != 4)
                return false;
            BottomSheet::of(poster)->close();
            f.settle();
            return true;
        };
        QVERIFY(openAndClose());
        QVERIFY(f.finish(auth->setLyricsDisplayLang(QStringLiteral("ja"))));
        QVERIFY(openAndClose());
        QVERIFY(openAndClose());
        const QList<RecordedRequest> asked = f.server->requests("GET", "/api/tracks/42/lyrics");
        // Three openings, two requests: "auto" first, "ja" after the change, and the third served
        // from the cache. An answer cached for one language is therefore not used for another.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).queryValue("lang"), QStringLiteral("auto"));
        QCOMPARE(asked.at(1).queryValue("lang"), QStringLiteral("ja"));
        QCOMPARE(asked.at(1).queryValue("ui_lang"), QStringLiteral("en"));
    }

    void closedBeforeTheAnswer()
    {
        serve(42, tenLines(), 200);
        LyricsPosterSheet *poster = open(PlayerUiFixture::track(42), false);
        QVERIFY(poster);
        QVERIFY(poster->loading());
        QCOMPARE(poster->shownLines(), QStringList{"Loading lyrics…"});
        // Waits until the server has the request, so that the sheet closes with a reply really
        // under way.
        QVERIFY(f.until([&]() { return f.server->count("GET", "/api/tracks/42/lyrics") == 1; }));
        BottomSheet::of(poster)->close();
        f.settle();
        // Lets the late reply arrive while the sheet is gone; it must not bring the sheet back.
        f.waitPastDelay(200);
        QVERIFY(f.nav->findChildren<LyricsPosterSheet *>().isEmpty());
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output is included after it.
QTEST_MAIN(TestLyricsPoster)
#include "test_lyrics_poster.moc"
