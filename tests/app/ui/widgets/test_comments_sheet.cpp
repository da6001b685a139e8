/*
 * Tests a track's comments on two levels: the building of threads from JSON, and the sheet that
 * loads, shows, sends and likes comments against a fake backend. The routes set up in init() read
 * `reply`, `delayBySort` and `postReply` when a request arrives, so a test changes the next answer
 * by changing these members first. open() shows the sheet and waits for its first load; after
 * that, tests use the sheet's own chips, buttons and input field and check rows, recorded requests
 * and snack bar. Computed lines and drawn rows are written in one short notation, so both can be
 * compared with plain string lists.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "platform/json.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/comment_row.h"
#include "ui/widgets/comment_thread.h"
#include "ui/widgets/comments_sheet.h"

#include <QJsonDocument>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// The id is also written into kListPath, so the two must be changed together.
constexpr qint64 kTrack = 7;
const QString kListPath = QStringLiteral("/api/tracks/7/comments");

// JSON written with single quotes, for readable tables.
JsonValue parsed(const char *json)
{
    // Every single quote is replaced, so the tables cannot hold an apostrophe inside a text. Input
    // that does not parse gives a default value instead of an error, so a typing mistake in a
    // table shows up as missing comments.
    return Json::parse(QByteArray(json).replace('\'', '"')).value_or(JsonValue());
}
JsonList listOf(const char *json) { return parsed(json).toArray(); }

// A comment as the backend sends it, by default a root: id 7 has the body "Body 7" and the author
// "User 7". Extra keys replace the defaults.
QJsonObject comment(qint64 id, const QJsonValue &parent = QJsonValue::Null, const QJsonObject &extra = {})
{
    QJsonObject c{{"id", id}, {"parent_id", parent}, {"body", QStringLiteral("Body %1").arg(id)},
                  {"user", QJsonObject{{"display_name", QStringLiteral("User %1").arg(id)}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

// "id:indent" for each line, with "r" when it can be answered and "h" when pinned.
QStringList describe(const QList<CommentLine> &lines)
{
    // For example, "4:0rh" is comment 4, not indented, open to replies and pinned, and "2:1" is a
    // reply one step in. A line without a usable id would show as -1.
    QStringList out;
    for (const CommentLine &l : lines)
        out << QStringLiteral("%1:%2%3%4")
                   .arg(CommentThread::idOf(l.comment).value_or(-1))
                   .arg(l.indent)
                   .arg(l.canReply ? QStringLiteral("r") : QString())
                   .arg(l.hot ? QStringLiteral("h") : QString());
    return out;
}

// The same notation read from the widgets. isVisibleTo() asks whether the reply button would show
// if the row did, so rows scrolled out of view or not yet on screen give the right answer.
QStringList describeRows(const QList<CommentRow *> &rows)
{
    QStringList out;
    for (CommentRow *r : rows)
        out << QStringLiteral("%1:%2%3%4")
                   .arg(r->commentId())
                   .arg(r->indent())
                   .arg(r->replyButton()->isVisibleTo(r) ? QStringLiteral("r") : QString())
                   .arg(r->isHot() ? QStringLiteral("h") : QString());
    return out;
}
} // namespace

class CommentsSheetTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    QJsonObject reply;                 // what the list route answers
    QHash<QString, int> delayBySort;   // real-time delay of the list reply per sort
    FakeResponse postReply = FakeResponse::json(QJsonObject{{"ok", true}});

    // Starts the sheet without awaiting the call and lets the first load finish. It returns null
    // when no sheet appeared, so callers verify the pointer before using it. The outcome of the
    // wait is not reported; a load that never ends shows in the checks that follow.
    CommentsSheet *open()
    {
        fireAndForget(showCommentsSheet(f.nav.get(), QStringLiteral("Song 7 — Band 7"), kTrack));
        f.settle();
        auto *sheet = f.nav->window()->findChild<CommentsSheet *>();
        if (sheet)
            loaded(sheet);
        return sheet;
    }

    // Waits for both flags, since a successful send is followed by a reload of the list.
    bool loaded(CommentsSheet *sheet)
    {
        return f.until([&] { return !sheet->loading() && !sheet->sending(); });
    }

    QList<RecordedRequest> posts() const { return f.server->requests("POST", kListPath); }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        reply = QJsonObject{{"comments", QJsonArray()}, {"hot", QJsonArray()}};
        delayBySort.clear();
        postReply = FakeResponse::json(QJsonObject{{"ok", true}});
        // The answer is built anew for each request from the members as they are at that moment. A
        // sort without an entry in delayBySort is answered with no delay.
        f.server->on("GET", kListPath, [this](const RecordedRequest &r) {
            FakeResponse res = FakeResponse::json(reply);
            res.delayMs = delayBySort.value(r.queryValue("sort"));
            return res;
        });
        f.server->on("POST", kListPath, [this](const RecordedRequest &) { return postReply; });
        // Covers the like route of every comment id.
        f.server->on("POST", "/api/comments/*", FakeResponse::json(QJsonObject{{"ok", true}}));
    }

    void cleanup() { f.tearDown(); }

    // Each row gives the two lists from the backend, then the lines expected in the pinned part
    // and in the thread.
    void threadTable_data()
    {
        QTest::addColumn<QByteArray>("comments");
        QTest::addColumn<QByteArray>("hot");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("thread");
        // Parent 99 is not in the list, so comment 2 moves up to be a root. The entry without an
        // id, the one whose id is a string and the bare number are all left out.
        QTest::newRow("missing parent is a root, no id is dropped")
            << QByteArray("[{'id':1},{'id':2,'parent_id':99},{'body':'no id'},{'id':'3'},7]") << QByteArray("[]")
            << QStringList() << QStringList{"1:0r", "2:0r"};
        // Replies follow their parent directly, depth first: 3 answers 2 and so comes before 5,
        // the second reply to 1. Only roots can be answered, so only they carry the "r".
        QTest::newRow("reply to a reply nests one step further")
            << QByteArray("[{'id':1},{'id':2,'parent_id':1},{'id':3,'parent_id':2},{'id':4},{'id':5,'parent_id':1}]")
            << QByteArray("[]") << QStringList() << QStringList{"1:0r", "2:1", "3:2", "5:1", "4:0r"};
        // Comments 5, 6 and 7 all have a parent in the list, so none of them is a root, and no
        // root leads to them. Leaving them out also keeps the walk from running in circles.
        QTest::newRow("self parent and a two-comment loop are not shown")
            << QByteArray("[{'id':1},{'id':5,'parent_id':5},{'id':6,'parent_id':7},{'id':7,'parent_id':6}]")
            << QByteArray("[]") << QStringList() << QStringList{"1:0r"};
        // The first 5 is a root and the second names itself as parent. The id is drawn once, and 8
        // still finds its place below it.
        QTest::newRow("a repeated id naming itself is drawn once")
            << QByteArray("[{'id':5},{'id':5,'parent_id':5},{'id':8,'parent_id':5}]") << QByteArray("[]")
            << QStringList() << QStringList{"5:0r", "8:1"};
        // Pinned comments bring their replies nested in "replies", and these are drawn below them,
        // 9 under 3 under 2. The flat list holds 2 and 3 again, and both stay out of the thread.
        QTest::newRow("hot ids are not repeated in the thread")
            << QByteArray("[{'id':1},{'id':2},{'id':3,'parent_id':2}]")
            << QByteArray("[{'id':2,'replies':[{'id':3,'replies':[{'id':9}]}]}]") << QStringList{"2:0rh", "3:1", "9:2"}
            << QStringList{"1:0r"};
        // At most three are pinned. Comment 1 is fourth among the hot ones, so it is not pinned,
        // yet it still counts as hot and is missing from the thread too.
        QTest::newRow("four hot: three pinned, the fourth nowhere")
            << QByteArray("[{'id':1},{'id':2},{'id':3},{'id':4},{'id':5}]")
            << QByteArray("[{'id':4},{'id':3},{'id':2},{'id':1}]") << QStringList{"4:0rh", "3:0rh", "2:0rh"}
            << QStringList{"5:0r"};
    }

    // Also holds hasShownRoots() to the lines drawn: it must be true exactly when the thread has
    // at least one line.
    void threadTable()
    {
        QFETCH(QByteArray, comments);
        QFETCH(QByteArray, hot);
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, thread);
        const JsonList hotList = listOf(hot.constData());
        const CommentThread t = CommentThread::build(listOf(comments.constData()));
        QCOMPARE(describe(CommentThread::pinnedLines(hotList)), pinned);
        QCOMPARE(describe(t.threadLines(hotList)), thread);
        QCOMPARE(t.hasShownRoots(hotList), !thread.isEmpty());
    }

    // A chain of 400 comments, each answering the one before. Indents run from 0 to kMaxDepth,
    // which makes kMaxDepth + 1 lines, and everything deeper is cut off. The chain must stay
    // longer than the cap for this test to mean anything.
    void deepChainsStopAtTheDepthCap()
    {
        QJsonArray chain{comment(1)};
        for (qint64 id = 2; id <= 400; ++id)
            chain.append(comment(id, id - 1));
        // Goes through text to turn Qt's JSON types into the list type that build() takes.
        const JsonList list = Json::parse(QJsonDocument(chain).toJson()).value().toArray();
        const QList<CommentLine> lines = CommentThread::build(list).threadLines({});
        QCOMPARE(lines.size(), CommentThread::kMaxDepth + 1);
        QCOMPARE(lines.last().indent, CommentThread::kMaxDepth);
    }

    // Names fall back from display name to username to "User"; an empty display name counts as
    // missing.
    void namesLettersAndPositions()
    {
        const auto name = [](const char *json) { return CommentThread::authorName(parsed(json).toMap()); };
        QCOMPARE(name("{'user':{'display_name':'Ana','username':'ana'}}"), QStringLiteral("Ana"));
        QCOMPARE(name("{'user':{'display_name':'','username':'kenji'}}"), QStringLiteral("kenji"));
        QCOMPARE(name("{'user':null}"), QStringLiteral("User"));
        // The letter is upper-cased beyond ASCII too, and an empty name gives a question mark.
        QCOMPARE(CommentThread::avatarLetter(QStringLiteral("élan")), QStringLiteral("É"));
        QCOMPARE(CommentThread::avatarLetter(QString()), QStringLiteral("?"));
        QCOMPARE(CommentThread::formatPosition(65000), QStringLiteral("1:05"));
        // Minutes do not roll over into hours, and parts of a second are cut, not rounded:
        // 4503.999 s is 75:03.
        QCOMPARE(CommentThread::formatPosition((75 * 60 + 3) * 1000 + 999), QStringLiteral("75:03"));
        QCOMPARE(CommentThread::formatPosition(0), QStringLiteral("0:00"));
    }

    void rowsShowTheLatestLoadAsPlainText()
    {
        // Markup that a rich text label would turn into an image. It must appear as the characters
        // typed.
        const QString hostile = QStringLiteral("<img src=file:///etc/passwd>");
        // Comment 3 answers 2, which answers 1, giving indents 0 to 2. Comment 4 is in both lists
        // and must appear only in the pinned part.
        reply = QJsonObject{
            {"comments", QJsonArray{comment(1, QJsonValue::Null,
                                            {{"body", hostile}, {"created_at", "2026-11-02 21:14"}, {"liked", true}, {"like_count", 3},
                                             {"user", QJsonObject{{"display_name", "<b>mara</b>"}}}}),
                                    comment(2, 1), comment(3, 2), comment(4)}},
            {"hot", QJsonArray{comment(4)}}};
        CommentsSheet *sheet = open();
        QVERIFY(sheet);
        // The sheet asks for the hot order first, without any choice by the user.
        QCOMPARE(f.server->requests("GET", kListPath).first().queryValue("sort"), QStringLiteral("hot"));
        // The input field has the focus as soon as the sheet is open, so typing can start at once.
        QCOMPARE(sheet->window()->focusWidget(), sheet->input());
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Song 7 — Band 7"));
        QCOMPARE(describeRows(sheet->pinnedRows()), QStringList{"4:0rh"});
        QCOMPARE(describeRows(sheet->threadRows()), (QStringList{"1:0r", "2:1", "3:2"}));
        CommentRow *first = sheet->threadRows().first();
        QCOMPARE(first->bodyLabel()->text(), hostile);
        QCOMPARE(first->bodyLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(first->nameLabel()->text(), QStringLiteral("<b>mara</b>"));
        // The name takes the room it needs beside the pill.
        QTRY_VERIFY(first->nameLabel()->width() >= first->nameLabel()->fontMetrics().horizontalAdvance(QStringLiteral("<b>mara</b>")));
        QCOMPARE(first->avatarLetter(), QStringLiteral("<"));
        QCOMPARE(first->dateLabel()->text(), QStringLiteral("2026-11-02 21:14"));
        QCOMPARE(first->likeButton()->text(), QStringLiteral("♥ 3"));
        QCOMPARE(sheet->threadRows().at(1)->likeButton()->text(), QStringLiteral("♡ 0"));
        // The third row is two steps in, which gives a left margin of 36 pixels.
        QCOMPARE(sheet->threadRows().at(2)->layout()->contentsMargins().left(), 36);
        QCOMPARE(sheet->pinnedRows().first()->hotPill()->text(), QStringLiteral("Hot"));
        QCOMPARE(sheet->statusText(), QString());

        // "New" asks again; the pinned comment stays out of the thread there too,
        // and a thread of only hot comments says it is empty.
        reply = QJsonObject{{"comments", QJsonArray{comment(4)}}, {"hot", QJsonArray{comment(4)}}};
        sheet->newChip()->click();
        QVERIFY(loaded(sheet));
        QCOMPARE(f.server->requests("GET", kListPath).last().queryValue("sort"), QStringLiteral("new"));
        QVERIFY(sheet->newChip()->isChecked() && !sheet->hotChip()->isChecked());
        QCOMPARE(describeRows(sheet->pinnedRows()), QStringList{"4:0rh"});
        QCOMPARE(describeRows(sheet->threadRows()), QStringList());
        // The backend did send a comment, but it is pinned, so the thread part has nothing to draw
        // and the empty notice appears.
        QCOMPARE(sheet->statusText(), QStringLiteral("No comments yet"));

        // A failed load says so; choosing the selected chip again retries.
        f.server->on("GET", kListPath, FakeResponse::json(QJsonObject{{"detail", "down"}}, 422));
        sheet->newChip()->click();
        QVERIFY(loaded(sheet));
        QCOMPARE(sheet->statusText(), QStringLiteral("Could not load comments"));
        // From here on the route gives a fixed copy of `reply`; it no longer follows later changes
        // to the member as the one from init() does.
        f.server->on("GET", kListPath, FakeResponse::json(reply));
        sheet->newChip()->click();
        QVERIFY(loaded(sheet));
        QVERIFY(!sheet->error());
        // One request each for opening, choosing New, the failed load and the retry.
        QCOMPARE(f.server->count("GET", kListPath), 4);

        // Another language re-labels the sheet in place.
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        const AppStrings fr(QStringLiteral("fr"));
        QCOMPARE(sheet->hotChip()->text(), fr.t(QStringLiteral("comment.hot")));
        QCOMPARE(sheet->pinnedRows().first()->replyButton()->text(), fr.t(QStringLiteral("comment.reply")));
        QCOMPARE(sheet->input()->placeholderText(), fr.t(QStringLiteral("comment.placeholder")));
        QCOMPARE(sheet->pinnedRows().first()->commentId(), 4);
    }

    // The time goes in front as "[1:05] " only when this track is the one playing, the chip is on,
    // no comment is being answered, the position is above zero and the text does not already start
    // with "[". Each of the rows after the first breaks one of these conditions, except the last,
    // which has no text to send. Outer spaces are cut: "  nice " becomes "[1:05] nice".
    void sendStamps_data()
    {
        QTest::addColumn<int>("playing"); // 0 none, kTrack, or another track
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<bool>("attach");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chip");   // empty: the chip is absent
        QTest::addColumn<QString>("posted"); // empty: nothing is sent
        QTest::newRow("stamped") << int(kTrack) << qint64(65000) << true << false << "  nice " << "At 1:05" << "[1:05] nice";
        QTest::newRow("starts with [") << int(kTrack) << qint64(65000) << true << false << "[x] hi" << "At 1:05" << "[x] hi";
        QTest::newRow("switch off") << int(kTrack) << qint64(65000) << false << false << "nice" << "At 1:05" << "nice";
        QTest::newRow("answering") << int(kTrack) << qint64(65000) << true << true << "nice" << "At 1:05" << "nice";
        QTest::newRow("position zero") << int(kTrack) << qint64(0) << true << false << "nice" << "At 0:00" << "nice";
        QTest::newRow("other track") << 8 << qint64(65000) << true << false << "nice" << "" << "nice";
        QTest::newRow("only spaces") << int(kTrack) << qint64(65000) << true << false << "   " << "At 1:05" << "";
    }

    void sendStamps()
    {
        QFETCH(int, playing);
        QFETCH(qint64, positionMs);
        QFETCH(bool, attach);
        QFETCH(bool, answering);
        QFETCH(QString, typed);
        QFETCH(QString, chip);
        QFETCH(QString, posted);
        QVERIFY(f.playQueue({qint64(playing)}));
        f.engine->setPosition(positionMs);
        // Needed before sending: without a token the sheet only asks the user to sign in.
        f.api->setToken(QStringLiteral("tok"));
        reply = QJsonObject{{"comments", QJsonArray{comment(1)}}, {"hot", QJsonArray()}};
        CommentsSheet *sheet = open();
        QVERIFY(sheet);
        // Lets the sheet see the engine position set above before the chip is read.
        f.player->notifyListeners();
        QCOMPARE(sheet->timeChip()->isVisibleTo(sheet), !chip.isEmpty());
        if (!chip.isEmpty())
            QCOMPARE(sheet->timeChip()->text(), chip);
        // The chip starts switched on, so one click turns the stamp off.
        if (!attach)
            sheet->timeChip()->click();
        if (answering) {
            sheet->threadRows().first()->replyButton()->click();
            QCOMPARE(sheet->input()->placeholderText(), QStringLiteral("Reply to User 1…"));
        }
        sheet->input()->setText(typed);
        QTest::keyClick(sheet->input(), Qt::Key_Return);
        QVERIFY(loaded(sheet));
        // Text of spaces alone is not sent, and the field keeps it as typed.
        if (posted.isEmpty()) {
            QVERIFY(posts().isEmpty());
            QCOMPARE(sheet->input()->text(), typed);
            return;
        }
        QCOMPARE(posts().size(), 1);
        const QJsonObject body = posts().first().json().toObject();
        // QJsonObject lists its keys in sorted order. "parent_id" is part of the body even for a
        // new root comment, where it is null.
        QCOMPARE(body.keys(), (QStringList{"body", "parent_id"}));
        QCOMPARE(body.value("body").toString(), posted);
        if (answering)
            QCOMPARE(body.value("parent_id").toInteger(), 1);
        else
            QVERIFY(body.value("parent_id").isNull());
        // Sent: the field and the answer target are cleared and the list reloads.
        QVERIFY(sheet->input()->text().isEmpty());
        QVERIFY(!sheet->replyToId());
        QCOMPARE(sheet->input()->placeholderText(), QStringLiteral("Write a comment…"));
        // The load on opening and the reload after sending.
        QCOMPARE(f.server->count("GET", kListPath), 2);
    }

    // Sending and liking both need an account. Each shows the same message, sends no request and
    // leaves the typed text alone.
    void signedOutSendsNothing()
    {
        reply = QJsonObject{{"comments", QJsonArray{comment(1)}}, {"hot", QJsonArray()}};
        CommentsSheet *sheet = open();
        QVERIFY(sheet);
        sheet->input()->setText(QStringLiteral("hello"));
        sheet->sendButton()->click();
        f.settle();
        QCOMPARE(f.snack(), QStringLiteral("Sign in to comment"));
        // The first message is taken away so that the next check cannot be met by it.
        f.nav->findChild<SnackBarHost *>()->hideCurrent();
        sheet->threadRows().first()->likeButton()->click();
        f.settle();
        QCOMPARE(f.snack(), QStringLiteral("Sign in to comment"));
        QVERIFY(posts().isEmpty());
        QCOMPARE(f.server->count("POST", "/api/comments/1/like"), 0);
        QCOMPARE(sheet->input()->text(), QStringLiteral("hello"));
    }

    // After a refused send the user can simply try again: the text and the comment being answered
    // stay, the button is enabled again and the backend's message is shown.
    void failedSendKeepsTextAndTarget()
    {
        f.api->setToken(QStringLiteral("tok"));
        reply = QJsonObject{{"comments", QJsonArray{comment(1)}}, {"hot", QJsonArray()}};
        postReply = FakeResponse::json(QJsonObject{{"detail", "Too fast, wait a moment"}}, 422);
        CommentsSheet *sheet = open();
        QVERIFY(sheet);
        sheet->threadRows().first()->replyButton()->click();
        sheet->input()->setText(QStringLiteral("me too"));
        sheet->sendButton()->click();
        // Checked straight after the click, while the request is still under way.
        QVERIFY(sheet->sending());
        QVERIFY(!sheet->sendButton()->isEnabled());
        QTest::keyClick(sheet->input(), Qt::Key_Return); // a second send while one runs does nothing
        QVERIFY(f.until([&] { return !sheet->sending(); }));
        QCOMPARE(posts().size(), 1);
        QCOMPARE(f.snack(), QStringLiteral("Too fast, wait a moment"));
        QCOMPARE(sheet->input()->text(), QStringLiteral("me too"));
        QCOMPARE(sheet->replyToId(), std::optional<qint64>(1));
        QVERIFY(sheet->sendButton()->isEnabled());
        // Only the load on opening: a failed send does not reload the list.
        QCOMPARE(f.server->count("GET", kListPath), 1);
    }

    void likeReachesTheBackendAndReloads()
    {
        f.api->setToken(QStringLiteral("tok"));
        reply = QJsonObject{{"comments", QJsonArray{comment(5, QJsonValue::Null, {{"like_count", 2}})}}, {"hot", QJsonArray()}};
        CommentsSheet *sheet = open();
        QVERIFY(sheet);
        // Changed before the click because the reload after the like reads it. The sheet takes the
        // new count and the filled heart from this list.
        reply = QJsonObject{
            {"comments", QJsonArray{comment(5, QJsonValue::Null, {{"like_count", 3}, {"liked", true}})}}, {"hot", QJsonArray()}};
        sheet->threadRows().first()->likeButton()->click();
        // Waiting for the second list request also covers the time of the like request itself,
        // which loaded() does not ask about.
        QVERIFY(f.until([&] { return f.server->count("GET", kListPath) == 2 && !sheet->loading(); }));
        QCOMPARE(f.server->count("POST", "/api/comments/5/like"), 1);
        QVERIFY(f.server->requests("POST", "/api/comments/5/like").first().body.isEmpty());
        QCOMPARE(sheet->threadRows().first()->likeButton()->text(), QStringLiteral("♥ 3"));
    }

    // The first load, sorted by hot, is slow, and the user picks New meanwhile. The older answer
    // comes last and must not replace the newer list.
    void staleSortReplyIsDropped()
    {
        delayBySort.insert(QStringLiteral("hot"), 300);
        reply = QJsonObject{{"comments", QJsonArray{comment(1)}}, {"hot", QJsonArray()}};
        // open() is not used because it would wait for the slow load to end.
        fireAndForget(showCommentsSheet(f.nav.get(), QStringLiteral("T"), kTrack));
        f.settle();
        auto *sheet = f.nav->window()->findChild<CommentsSheet *>();
        QVERIFY(sheet);
        // The answer with comment 1 is built when the request arrives, so `reply` may be changed
        // only after that. Otherwise both answers would hold comment 2 and the test could not tell
        // them apart.
        QVERIFY(f.until([&] { return f.server->count("GET", kListPath) == 1; }));
        reply = QJsonObject{{"comments", QJsonArray{comment(2)}}, {"hot", QJsonArray()}};
        sheet->newChip()->click();
        QVERIFY(f.until([&] { return f.server->count("GET", kListPath) == 2 && !sheet->loading(); }));
        // Gives the hot answer time to arrive, so the checks below run after it, not before it.
        f.waitPastDelay(300);
        QCOMPARE(sheet->sort(), QStringLiteral("new"));
        QCOMPARE(describeRows(sheet->threadRows()), QStringList{"2:0r"});
    }

    void closingWhileWaitingChangesNothing()
    {
        f.api->setToken(QStringLiteral("tok"));
        reply = QJsonObject{{"comments", QJsonArray{comment(1)}}, {"hot", QJsonArray()}};
        CommentsSheet *sheet = open();
        QVERIFY(sheet);
        // Closing may delete the sheet, so it is reached only through this guard afterwards.
        QPointer<CommentsSheet> guard(sheet);
        FakeResponse slowFail = FakeResponse::json(QJsonObject{{"detail", "late"}}, 422);
        slowFail.delayMs = 200;
        postReply = slowFail;
        // Set after open(), so the first load was quick and only the reload started below is slow.
        delayBySort.insert(QStringLiteral("hot"), 200);
        sheet->input()->setText(QStringLiteral("bye"));
        sheet->sendButton()->click();
        // Starts a list load while the send is running, so two answers are outstanding when the
        // sheet closes.
        sheet->hotChip()->click();
        BottomSheet::of(sheet)->close();
        f.settle();
        f.waitPastDelay(200);
        f.settle();
        // The late refusal must not bring up a message for a sheet the user has already left.
        QCOMPARE(f.snack(), QString());
        // Either the sheet is gone, or it still counts as sending, which shows that the late
        // answer did not touch its state.
        QVERIFY(!guard || guard->sending());
    }
};

QTEST_MAIN(CommentsSheetTest)
#include "test_comments_sheet.moc"
