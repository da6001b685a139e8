// The development backend's public playlists and their likes, served on
// loopback and driven over HTTP.
#include "dev_routes_fixture.h"

#include <QSet>
#include <QtTest>

namespace {
const QString kExplore = QStringLiteral("/api/playlists/explore");
} // namespace

// The tests share one backend and its catalogue, so a like given in one test would be seen by the
// next. likesAreKeptPerAccount() therefore takes back both likes it gives and ends on the count it
// started with.
class CommunityRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

    // Every item of a sort, page after page of `limit`.
    QJsonArray everything(const QString &sort, int limit, const QByteArray &token = {}, int *pages = nullptr)
    {
        // An empty result also stands for failure: a status other than 200, a reply for the wrong
        // page, or no empty page among the first 19. Callers need to compare the size with a known
        // total or check that there is something in it.
        QJsonArray all;
        // The bound keeps a server that never runs out of items from looping forever. The longest
        // walk here, 50 items by 7, needs 8 pages and a ninth, empty one.
        for (int page = 1; page < 20; ++page) {
            const Reply reply = m_dev.send("GET", kExplore + QStringLiteral("?sort=%1&page=%2&limit=%3").arg(sort).arg(page).arg(limit), token);
            if (reply.status != 200)
                return {};
            const QJsonObject body = reply.json().toObject();
            // A server that ignored the page number would otherwise be read as repeating the same
            // items.
            if (body.value(QStringLiteral("page")).toInt() != page)
                return {};
            const QJsonArray items = body.value(QStringLiteral("items")).toArray();
            if (items.isEmpty()) {
                // The empty page that ends the walk is not counted: if page 9 is the first empty
                // one, the result is 8.
                if (pages)
                    *pages = page - 1;
                return all;
            }
            for (const QJsonValue &item : items)
                all.append(item);
        }
        return {};
    }

    QJsonObject find(const QJsonArray &list, qint64 id)
    {
        // An unknown id gives an empty object, whose fields are undefined and so equal neither
        // true nor false in the comparisons below.
        for (const QJsonValue &v : list) {
            if (v[QStringLiteral("id")].toInteger() == id)
                return v.toObject();
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dev.start()); }

    void everySortListsEachPlaylistOnce_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<int>("limit");
        QTest::newRow("hot") << QStringLiteral("hot") << 40;
        // This sends "sort=" with an empty value; the parameter is not left out.
        QTest::newRow("no sort is hot") << QString() << 40;
        QTest::newRow("top") << QStringLiteral("top") << 40;
        // 7 does not divide 50, so this row also covers a last page that is only partly filled.
        QTest::newRow("recent, small pages") << QStringLiteral("recent") << 7;
        QTest::newRow("featured") << QStringLiteral("featured") << 40;
    }
    void everySortListsEachPlaylistOnce()
    {
        QFETCH(QString, sort);
        QFETCH(int, limit);
        // The total claimed by the first page is the yardstick for the full walk below.
        const QJsonObject first = m_dev.send("GET", kExplore + QStringLiteral("?sort=%1&page=1&limit=%2").arg(sort).arg(limit)).json().toObject();
        const qint64 total = first.value(QStringLiteral("total")).toInteger();
        int pages = 0;
        const QJsonArray all = everything(sort, limit, {}, &pages);
        QCOMPARE(qint64(all.size()), total);
        // Rounds the division up: 50 items by 7 give (50 + 6) / 7 = 8 pages, and by 40 give (50 +
        // 39) / 40 = 2.
        QCOMPARE(pages, int((total + limit - 1) / limit));
        QSet<qint64> ids;
        for (const QJsonValue &item : all) {
            ids.insert(item[QStringLiteral("id")].toInteger());
            // Signed out: nothing is liked.
            QCOMPARE(item[QStringLiteral("liked_by_me")], QJsonValue(false));
            QVERIFY(!item[QStringLiteral("title")].toString().isEmpty());
            QVERIFY(!item[QStringLiteral("owner_username")].toString().isEmpty());
        }
        // As many different ids as items means that no playlist came twice, on one page or across
        // two.
        QCOMPARE(qint64(ids.size()), total);
        for (qsizetype i = 1; i < all.size(); ++i) {
            const QJsonValue a = all.at(i - 1);
            const QJsonValue b = all.at(i);
            // Only these two sorts are checked for falling like counts, with ties allowed; for the
            // others the test checks content but not order.
            if (sort == QLatin1String("top") || sort == QLatin1String("featured"))
                QVERIFY(a[QStringLiteral("like_count")].toInteger() >= b[QStringLiteral("like_count")].toInteger());
        }
        if (sort == QLatin1String("featured")) {
            // There must be some featured playlists, yet fewer than the 50 the other sorts list,
            // so the filter has to leave something out.
            QVERIFY(total > 0 && total < 50);
            for (const QJsonValue &item : all)
                QCOMPARE(item[QStringLiteral("featured")], QJsonValue(true));
        } else {
            // Two pages of forty and more, with the variety the page shows.
            QCOMPARE(total, qint64(50));
            // Each flag is raised by the first item that shows its trait and stays up. An item
            // raises one flag of each pair, featured or plain and large or small, with 10000 likes
            // counting as large.
            bool featured = false, plain = false, noCover = false, small = false, large = false, empty = false;
            for (const QJsonValue &item : all) {
                (item[QStringLiteral("featured")].toBool() ? featured : plain) = true;
                noCover |= item[QStringLiteral("cover_url")].isNull();
                (item[QStringLiteral("like_count")].toInteger() >= 10000 ? large : small) = true;
                empty |= item[QStringLiteral("track_count")].toInteger() == 0;
            }
            QVERIFY(featured && plain && noCover && small && large && empty);
        }
    }

    void badQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("items");
        // The -1 is a filler: for a refused query the item count is not compared.
        QTest::newRow("unknown sort") << QStringLiteral("sort=loudest") << 422 << -1;
        QTest::newRow("page zero") << QStringLiteral("sort=top&page=0") << 422 << -1;
        QTest::newRow("page not a number") << QStringLiteral("sort=top&page=two") << 422 << -1;
        // A page past the end is a valid request with an empty list, which is also what ends the
        // walk in everything().
        QTest::newRow("page far past the end") << QStringLiteral("sort=top&page=99") << 200 << 0;
        // 50 is also the total that everySortListsEachPlaylistOnce() expects, so a change in the
        // number of public playlists affects both places.
        QTest::newRow("limit capped") << QStringLiteral("sort=top&limit=100000") << 200 << 50;
        // Unlike a bad page, a bad limit is not refused; the reply holds 40 items.
        QTest::newRow("limit not a number") << QStringLiteral("sort=top&limit=x") << 200 << 40;
    }
    void badQueries()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(int, items);
        const Reply reply = m_dev.send("GET", kExplore + QLatin1Char('?') + query);
        QCOMPARE(reply.status, status);
        // A refusal must explain itself in "detail"; a success is judged by its number of items.
        if (status != 200)
            QVERIFY(!reply.json()[QStringLiteral("detail")].toString().isEmpty());
        else
            QCOMPARE(reply.json()[QStringLiteral("items")].toArray().size(), qsizetype(items));
    }

    void likesAreKeptPerAccount()
    {
        const QByteArray demo = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        const QByteArray mia = m_dev.signIn(QStringLiteral("mia@calimora.test"));
        QVERIFY(!demo.isEmpty() && !mia.isEmpty());
        // Any playlist would do; the first of the list is taken, and its like count is the base
        // for every later comparison. With a base of 10 the steps below read 11, 11, 12 after
        // mia's like, 11 after demo's unlike and 10 after mia's.
        const QJsonObject before = everything(QStringLiteral("recent"), 40, demo).at(0).toObject();
        const qint64 id = before.value(QStringLiteral("id")).toInteger();
        const qint64 count = before.value(QStringLiteral("like_count")).toInteger();
        const QString like = QStringLiteral("/api/playlists/%1/like").arg(id);

        Reply liked = m_dev.send("POST", like, demo);
        QCOMPARE(liked.status, 200);
        QCOMPARE(liked.json()[QStringLiteral("liked")], QJsonValue(true));
        QCOMPARE(liked.json()[QStringLiteral("like_count")].toInteger(), count + 1);
        // A second like of the same account counts once.
        QCOMPARE(m_dev.send("POST", like, demo).json()[QStringLiteral("like_count")].toInteger(), count + 1);
        // Reads the list again, to see that the like was stored and not merely echoed in the
        // reply.
        QCOMPARE(find(everything(QStringLiteral("recent"), 40, demo), id).value(QStringLiteral("liked_by_me")), QJsonValue(true));
        // The count is common to all accounts, while liked_by_me depends on who asks.
        const QJsonObject seenByMia = find(everything(QStringLiteral("recent"), 40, mia), id);
        QCOMPARE(seenByMia.value(QStringLiteral("liked_by_me")), QJsonValue(false));
        QCOMPARE(seenByMia.value(QStringLiteral("like_count")).toInteger(), count + 1);
        QCOMPARE(m_dev.send("POST", like, mia).json()[QStringLiteral("like_count")].toInteger(), count + 2);

        const Reply unliked = m_dev.send("DELETE", like, demo);
        QCOMPARE(unliked.status, 200);
        QCOMPARE(unliked.json()[QStringLiteral("liked")], QJsonValue(false));
        QCOMPARE(unliked.json()[QStringLiteral("like_count")].toInteger(), count + 1);
        // Both likes are gone now, so the count is back at its base, which the last check of this
        // test relies on.
        QCOMPARE(m_dev.send("DELETE", like, mia).json()[QStringLiteral("like_count")].toInteger(), count);

        // Refused likes change nothing.
        QCOMPARE(m_dev.send("POST", like).status, 401);
        QCOMPARE(m_dev.send("DELETE", like).status, 401);
        // The token is valid here, so the 404 is about the unknown id.
        QCOMPARE(m_dev.send("POST", QStringLiteral("/api/playlists/987654/like"), demo).status, 404);
        // Asks without a token, since the count is visible to anyone.
        QCOMPARE(find(everything(QStringLiteral("recent"), 40), id).value(QStringLiteral("like_count")).toInteger(), count);
    }

    void publicPlaylistsPlayForAnyone()
    {
        const QJsonArray all = everything(QStringLiteral("top"), 40);
        // Without this, a failed listing would give an empty array and the loop would pass without
        // checking anything.
        QVERIFY(!all.isEmpty());
        for (const QJsonValue &item : all) {
            const qint64 id = item[QStringLiteral("id")].toInteger();
            // No token is sent: a listed playlist must open for a visitor who is not signed in.
            const Reply reply = m_dev.send("GET", QStringLiteral("/api/playlists/%1").arg(id));
            QCOMPARE(reply.status, 200);
            const QJsonObject playlist = reply.json().toObject();
            QCOMPARE(playlist.value(QStringLiteral("title")), item[QStringLiteral("title")]);
            const QJsonArray tracks = playlist.value(QStringLiteral("tracks")).toArray();
            // Holds for empty playlists too: a track_count of 0 must come with no tracks, and the
            // loop below then has nothing to check.
            QCOMPARE(qint64(tracks.size()), item[QStringLiteral("track_count")].toInteger());
            for (const QJsonValue &track : tracks)
                QVERIFY(!track[QStringLiteral("audio_url")].toString().isEmpty());
        }
        // Their export and other parts are not public.
        const qint64 id = all.at(0)[QStringLiteral("id")].toInteger();
        // The same visitor who could read the playlist itself is refused its export.
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/playlists/%1/export").arg(id)).status, 401);
    }
};

// A core application is enough, since the test needs an event loop for its requests but no GUI.
QTEST_GUILESS_MAIN(CommunityRoutesTest)
#include "test_community_routes.moc"
