// The assistant chat: what each question sends, how replies, failures and
// suggested tracks show, and the engine's status line, against the scripted
// backend.
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/assistant/assistant_parts.h"
#include "ui/assistant/nelo_screen.h"
#include "ui/browse/discover_header.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {
QString en(const char *key) { return AppStrings("en").t(QString::fromLatin1(key)); }

// An undefined value leaves its key out altogether, which lets a test tell a missing "tracks" from
// an empty array.
QJsonObject reply(const QString &text, const QJsonValue &tracks = QJsonValue::Undefined, const QJsonValue &engine = QJsonValue::Undefined)
{
    QJsonObject out{{"reply", text}, {"intent", "mix"}};
    if (!tracks.isUndefined())
        out.insert("tracks", tracks);
    if (!engine.isUndefined())
        out.insert("engine", engine);
    return out;
}

// The "messages" of a chat request as "role:content" lines.
QStringList turnsOf(const RecordedRequest &request)
{
    QStringList out;
    // Keeps the order of the turns. A missing role or content becomes an empty string, so a
    // malformed turn shows up as ":" and not as a skipped line.
    for (const QJsonValue &m : request.json().toObject().value("messages").toArray())
        out << m.toObject().value("role").toString() + QLatin1Char(':') + m.toObject().value("content").toString();
    return out;
}
} // namespace

// Most tests script the chat replies, call open(), send questions through ask(), and compare the
// page's conversation with the "messages" the server recorded. Each question costs one POST and
// adds two turns, the question and then a reply or a failure note.
class AssistantChatTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // The navigator holds the page, and this pointer goes null if the page is deleted, which the
    // closing test allows for.
    QPointer<NeloScreen> page;

    void open()
    {
        page = new NeloScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/ai/status") == 1; }));
        // The condition is never true, so this is a plain short wait that lets the status reply
        // reach the page. Its result is meant to be ignored.
        f.until([] { return false; }, 30);
    }

    // Types `text` and sends it with Enter; waits for the reply when asked.
    void ask(const QString &text, bool wait = true)
    {
        // Taken before sending, so the wait below can tell this question's request from earlier
        // ones.
        const qsizetype before = f.server->count("POST", "/api/ai/chat");
        page->input()->edit()->setFocus();
        page->input()->edit()->setText(text);
        QTest::keyClick(page->input()->edit(), Qt::Key_Return);
        if (wait) {
            // Both halves are needed: the count shows that the question left, and the idle page
            // that its reply was handled. Text that sends nothing, such as blanks, would run into
            // the timeout, so those tests call send() directly.
            QVERIFY(f.until([&] { return f.server->count("POST", "/api/ai/chat") > before && !page->busy(); }));
            f.settle();
        }
    }

    // last() needs a non-empty list, so call this only after a question has gone out.
    RecordedRequest lastChat() const { return f.server->requests("POST", "/api/ai/chat").last(); }
private Q_SLOTS:
    void init()
    {
        f.setUp();
        f.server->on("GET", "/api/ai/status", FakeResponse::json(QJsonObject{{"configured", true}, {"model", "m-1"}}));
    }

    void cleanup()
    {
        // Only forgets the pointer; the page itself is left to the fixture's teardown.
        page.clear();
        f.tearDown();
    }

    // Every question carries the turns before it, the failure notes included;
    // the track playing and the language go with it.
    void eachQuestionCarriesTheConversation()
    {
        // Answers are used up in order, so the second question gets the 500 and the third must
        // work again after it.
        f.server->onSequence("POST", "/api/ai/chat",
                             {FakeResponse::json(reply("First answer")),
                              FakeResponse::json(QJsonObject{{"detail", "Engine overloaded"}}, 500),
                              FakeResponse::json(reply("Third answer"))});
        open();
        ask(QStringLiteral("  Something calm  "));
        QCOMPARE(page->input()->text(), QString());
        const QJsonObject first = lastChat().json().toObject();
        QCOMPARE(turnsOf(lastChat()), QStringList{"user:Something calm"});
        // A missing key would read as undefined, for which isNull() is false, so the request has
        // to carry an explicit null when nothing plays.
        QVERIFY(first.value("now_track_id").isNull());
        QCOMPARE(first.value("locale").toString(), QStringLiteral("en"));
        QCOMPARE(first.value("save_playlist"), QJsonValue(false));

        QVERIFY(f.playQueue({42}));
        ask(QStringLiteral("Another one"));
        QCOMPARE(turnsOf(lastChat()), (QStringList{"user:Something calm", "assistant:First answer", "user:Another one"}));
        QCOMPARE(lastChat().json().toObject().value("now_track_id"), QJsonValue(42));
        const QString note = en("nelo.fail") + QStringLiteral(": Engine overloaded");
        // The failure is kept as an ordinary assistant turn, which is why it turns up in the next
        // request.
        QCOMPARE(page->conversation().last().value(QStringLiteral("content")).toString(), note);
        QCOMPARE(page->conversation().last().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));

        ask(QStringLiteral("Try again"));
        QCOMPARE(turnsOf(lastChat()), (QStringList{"user:Something calm", "assistant:First answer", "user:Another one",
                                                   "assistant:" + note, "user:Try again"}));
        QCOMPARE(f.server->count("POST", "/api/ai/chat"), 3);
        // Three questions with an answer or note each make six turns.
        QCOMPARE(page->conversation().size(), qsizetype(6));
        QVERIFY(page->input()->isEnabled() && page->sendButton()->isEnabled());
        // The field is disabled while a reply is awaited, which takes the focus away, so the page
        // has to give it back.
        QVERIFY(page->input()->edit()->hasFocus());
    }

    // A blank question, or one typed while a reply is awaited, sends nothing
    // and leaves the field as it was.
    void blankOrBusySendsNothing()
    {
        FakeResponse slow = FakeResponse::json(reply("Late"));
        slow.delayMs = 300;
        f.server->on("POST", "/api/ai/chat", slow);
        open();
        page->input()->edit()->setText(QStringLiteral("   "));
        // Calls send() directly, since ask() would wait for a request that must not come.
        page->send();
        f.settle();
        QCOMPARE(page->input()->text(), QStringLiteral("   "));
        QVERIFY(page->conversation().isEmpty() && !page->busy());
        // The introduction stays up for as long as the conversation is empty; the refused blank
        // must not replace it with the list.
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("neloLede"))->isVisible());

        ask(QStringLiteral("First"), false);
        QVERIFY(page->busy());
        QVERIFY(!page->input()->isEnabled() && !page->sendButton()->isEnabled());
        QCOMPARE(page->sendButton()->glyph(), std::optional<Icons::Name>(Icons::Hourglass));
        // setText() works on a disabled field, which makes it possible to have text waiting while
        // the page is busy.
        page->input()->edit()->setText(QStringLiteral("Second"));
        page->send();
        QCOMPARE(page->input()->text(), QStringLiteral("Second"));
        QVERIFY(f.until([&] { return !page->busy(); }));
        // Still one after the reply came in: the second question was dropped, not queued for
        // later.
        QCOMPARE(f.server->count("POST", "/api/ai/chat"), 1);
        QCOMPARE(page->sendButton()->glyph(), std::optional<Icons::Name>(Icons::Send));
        QVERIFY(page->messageList()->isVisible());
    }

    void statusLine_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("line");
        // The label is the model, else the name, else "Nelo", and a number is shown as text. Only
        // the boolean true counts as configured; the string "true" reads as offline.
        QTest::newRow("ready, name only") << R"({"configured":true,"name":"Nelo Large"})" << "Ready · Nelo Large";
        QTest::newRow("ready, model wins") << R"({"configured":true,"model":"m-2","name":"N"})" << "Ready · m-2";
        QTest::newRow("ready, neither") << R"({"configured":true})" << "Ready · Nelo";
        QTest::newRow("ready, numeric model") << R"({"configured":true,"model":7})" << "Ready · 7";
        QTest::newRow("not configured") << R"({"configured":false,"model":"m-2"})" << "Assistant offline";
        QTest::newRow("configured as text") << R"({"configured":"true","model":"m-2"})" << "Assistant offline";
        QTest::newRow("no status") << "" << "Assistant offline";
    }

    void statusLine()
    {
        QFETCH(QString, engine);
        QFETCH(QString, line);
        std::optional<JsonMap> info;
        // An empty row stands for having no status at all and stays an empty optional, which is
        // different from a parsed object without fields.
        if (!engine.isEmpty())
            info = Json::parse(engine.toUtf8())->toMap();
        // A static function of the status and the strings, so no page or server answer is needed
        // here.
        QCOMPARE(NeloScreen::statusText(info, AppStrings("en")), line);
    }

    // The page asks for the status once; a failed status or a reply that is
    // not an object leaves the line offline; an engine in a chat reply
    // switches it at once.
    void statusFollowsTheReplies()
    {
        // A successful status whose body is an array, so the line must stay offline although the
        // request itself did not fail.
        f.server->onSequence("GET", "/api/ai/status", {FakeResponse::json(QJsonArray{1, 2})});
        f.server->on("POST", "/api/ai/chat",
                     FakeResponse::json(reply("Hi", QJsonValue::Undefined, QJsonObject{{"configured", true}, {"model", "m-9"}})));
        open();
        QCOMPARE(page->statusLine(), en("nelo.offline"));
        ask(QStringLiteral("Hello"));
        QCOMPARE(page->statusLine(), QStringLiteral("Ready · m-9"));
        // The line changed through the engine in the chat reply alone, without a second status
        // request.
        QCOMPARE(f.server->count("GET", "/api/ai/status"), 1);
    }

    // The play button counts every entry; only tracks with an audio address
    // are queued, and the player opens. Empty or missing lists give no
    // button.
    void suggestedTracksReachThePlayer()
    {
        // After the insert and the append the order is 1, 8, 2, 3, 9, where 8 and 9 have no audio
        // address. The button must say 5, while the queue must hold 1, 2, 3 in that order.
        QJsonArray five = tracksJson({1, 2, 3});
        five.insert(1, trackJson(8, false));
        five.append(trackJson(9, false));
        f.server->onSequence("POST", "/api/ai/chat",
                             {FakeResponse::json(reply("Nothing", QJsonArray())), FakeResponse::json(reply("Words only")),
                              FakeResponse::json(reply("Unplayable", tracksJson({5}, false))),
                              FakeResponse::json(reply("A mix", five))});
        open();
        for (const char *q : {"a", "b", "c", "d"})
            ask(QString::fromLatin1(q));
        const QList<ClmButton *> buttons = page->playButtons();
        // Four replies but two buttons: the empty list and the missing list give none.
        QCOMPARE(buttons.size(), qsizetype(2));
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("Play · 1"));
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("Play · 5"));

        // The only track of this reply cannot be played, so the click must neither fill the queue
        // nor open the player.
        buttons.at(0)->click();
        f.settle();
        QVERIFY(f.player->queue().isEmpty());
        QVERIFY(!f.playerShown());

        buttons.at(1)->click();
        QVERIFY(f.until([&] { return f.playerShown() && !f.player->queue().isEmpty(); }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(f.player->queueLabel(), en("nelo.mix"));
        QVERIFY(f.playsFinish(1));
    }

    void failureNotes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("note");
        QTest::newRow("backend refusal") << 422 << QByteArray(R"({"detail":"Too long"})") << "Too long";
        // A 200 with the wrong shape is treated as a failure too and gets the same prefix as a
        // refusal by the backend.
        QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << "TypeError: The assistant's reply is not an object";
        // With no body to take a "detail" from, the note falls back to the status code.
        QTest::newRow("refusal without detail") << 500 << QByteArray() << "Request failed (500)";
    }

    void failureNotes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, note);
        f.server->on("POST", "/api/ai/chat", FakeResponse::text(body, status, "application/json"));
        open();
        ask(QStringLiteral("Hello"));
        QCOMPARE(page->conversation().size(), qsizetype(2));
        QCOMPARE(page->conversation().last().value(QStringLiteral("content")).toString(), en("nelo.fail") + ": " + note);
        QVERIFY(page->playButtons().isEmpty());
        // The failure is told in the conversation only, not in a snack bar as well.
        QVERIFY(f.snack().isEmpty());
    }

    // A reply that comes after the page was closed changes nothing.
    void closingWhileAskingAppendsNothing()
    {
        FakeResponse slow = FakeResponse::json(reply("Late"));
        slow.delayMs = 200;
        f.server->on("POST", "/api/ai/chat", slow);
        open();
        ask(QStringLiteral("Hello"), false);
        QVERIFY(f.nav->pop());
        f.settle();
        // The reply is held back for 200 ms, so it has to be waited out before the check means
        // anything.
        f.waitPastDelay(200);
        f.settle();
        // The page may be deleted by now or still be around; in the second case it must hold just
        // the question.
        QVERIFY(!page || page->conversation().size() == 1);
        QVERIFY(!f.playerShown());
    }

    // Discover's Nelo chip opens the chat once the assistant is installed;
    // Escape in the field closes it.
    void discoverChipOpensTheChat()
    {
        // The hooks are shared by the whole process, so the old one is kept and put back below for
        // the tests that follow.
        const auto saved = DiscoverHeader::hooks().openNelo;
        AssistantParts::install();
        QVERIFY(DiscoverHeader::hooks().openNelo);
        // Runs the hook that install() set, without building Discover and its chip.
        DiscoverHeader::hooks().openNelo(f.nav->currentPage());
        f.settle(Navigator::kTransitionMs);
        // Gives null if some other page is on top, so the check below also proves which page was
        // opened.
        auto *chat = qobject_cast<NeloScreen *>(f.nav->currentPage());
        QVERIFY(chat);
        DiscoverHeader::hooks().openNelo = saved;
        // Escape goes back.
        QTest::keyClick(chat->input()->edit(), Qt::Key_Escape);
        f.settle(Navigator::kTransitionMs);
        QCOMPARE(f.nav->currentPage()->objectName(), QStringLiteral("home"));
    }

    // The list follows the newest turn, a language switch re-labels the page
    // and keeps the conversation.
    void followsTheEndAndTheLanguage()
    {
        // Twenty repeats give about 300 characters per answer, so six of them overflow the 600
        // pixel window set below.
        f.server->on("POST", "/api/ai/chat", FakeResponse::json(reply(QStringLiteral("A long answer. ").repeated(20), tracksJson({1}))));
        open();
        f.nav->resize(900, 600);
        for (int i = 0; i < 6; ++i)
            ask(QStringLiteral("Question %1").arg(i));
        // Gives the scroll to the newest turn time to run out before the position is read.
        f.settle(NeloScreen::kScrollMs);
        f.settle(NeloScreen::kScrollMs);
        QScrollBar *bar = page->messageList()->verticalScrollBar();
        // Without this, a list too short to scroll would pass the next comparison as 0 equal to 0.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        f.settle();
        // The model still comes from the status answer in init(), as these replies carry no
        // engine. Only the words around it change language.
        QCOMPARE(page->statusLine(), AppStrings("fr").t("nelo.ready") + QStringLiteral(" · m-1"));
        QCOMPARE(page->playButtons().first()->text(), AppStrings("fr").t("nelo.play") + QStringLiteral(" · 1"));
        // Six questions and six answers, none lost or repeated by the switch.
        QCOMPARE(page->conversation().size(), qsizetype(12));
        QCOMPARE(page->input()->edit()->placeholderText(), AppStrings("fr").t("nelo.placeholder"));
    }
};

QTEST_MAIN(AssistantChatTest)
#include "test_assistant_chat.moc"
