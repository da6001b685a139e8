// The development backend's Home feed: the stories of the caller and the
// caller's friends with their images, and the sponsored slot with its click.
#include "dev_routes_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QSet>
#include <QtTest>

// Reads the Home feed as several accounts, then posts a story and follows it from the upload form
// to the feeds and back to the image bytes. A second test takes an ad from its slot to the click.
// Both use one backend, started once, and the posted story stays in it. The helpers feed and
// usersOf reduce replies to lists that are easy to compare, while post builds the multipart form
// by hand.
class HomeFeedRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

    // Any failure comes back as an empty array. A check that a name is absent would pass on that,
    // so the main test first makes sure that demo's feed has stories.
    QJsonArray feed(const QByteArray &token)
    {
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/stories/feed"), token);
        if (reply.status != 200 || !reply.json().isArray())
            return {};
        return reply.json().toArray();
    }

    static QStringList usersOf(const QJsonArray &stories)
    {
        QStringList out;
        for (const QJsonValue &s : stories)
            out.append(s[QStringLiteral("username")].toString());
        return out;
    }

    // A story posted as the player posts it: a form with the track, the
    // caption and the image.
    Reply post(const QByteArray &token, const QByteArray &image, const QByteArray &caption)
    {
        // Each delimiter is two dashes followed by this text, so the body shows six dashes in a
        // row. The text must not occur inside the image or the caption, or the form would be split
        // there.
        const QByteArray b = "----clmboundary";
        QByteArray body;
        // The extra text goes straight after the quoted name, so it can lengthen that header line
        // and then start another one, as the media part does. The empty line after it ends the
        // headers. Values are byte arrays, so zero bytes in the PNG survive.
        const auto part = [&](const QByteArray &name, const QByteArray &value, const QByteArray &extra) {
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"" + extra + "\r\n\r\n" + value + "\r\n";
        };
        part("track_id", "3", {});
        part("caption", caption, {});
        part("media", image, "; filename=\"story.png\"\r\nContent-Type: image/png");
        // The two dashes after the boundary close the form; without them the last part has no
        // proper end.
        body += "--" + b + "--\r\n";
        return m_dev.send("POST", QStringLiteral("/api/stories"), token, body);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dev.start()); }

    void feedIsTheCallersAndFriendsStories()
    {
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/stories/feed")).status, 401);
        const QByteArray demo = m_dev.signIn(QStringLiteral("demo"));
        const QByteArray liwei = m_dev.signIn(QStringLiteral("liwei"));
        QVERIFY(!demo.isEmpty() && !liwei.isEmpty());

        // "demo" and "mia" are friends; "liwei" only asked.
        const QJsonArray stories = feed(demo);
        QVERIFY(!stories.isEmpty());
        QVERIFY(usersOf(stories).contains("mia"));
        QVERIFY(!usersOf(stories).contains("liwei"));
        // An exact match: liwei sees one story, his own, and nothing of demo, whom he has only
        // asked.
        QCOMPARE(usersOf(feed(liwei)), QStringList{"liwei"});
        for (const QJsonValue &s : stories) {
            // Only the presence of the keys is tested, since a value such as the media URL may be
            // empty. The key is printed when it is missing.
            for (const char *key : {"id", "username", "media_url", "cover_url", "track_title", "track_artist", "caption"})
                QVERIFY2(s.toObject().contains(QLatin1String(key)), key);
            QVERIFY(s["cover_url"].toString().startsWith("/media/covers/"));
            // A story without an image has an empty URL and is passed over. The others are fetched
            // without a token, so the images must be served to callers who are not signed in.
            const QString media = s["media_url"].toString();
            if (!media.isEmpty())
                QCOMPARE(m_dev.send("GET", media).status, 200);
        }

        // A posted story comes first in the poster's and the friend's feeds,
        // with its image served under its media URL.
        QImage picture(8, 6, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
        // The markup in the caption must come back unchanged, neither escaped nor stripped.
        const Reply posted = post(demo, png, "<b>hi</b>");
        QCOMPARE(posted.status, 201);
        // Reading index 0 of an empty array gives an undefined value and so an empty object, which
        // fails the comparisons below without a crash.
        const QJsonObject first = feed(demo).at(0).toObject();
        QCOMPARE(first["id"].toInteger(), posted.json()["id"].toInteger());
        QCOMPARE(first["username"].toString(), QStringLiteral("demo"));
        QCOMPARE(first["caption"].toString(), QStringLiteral("<b>hi</b>"));
        // Track 3 is the one post puts in the form; the feed has to fill in its title and artist
        // from the catalogue.
        QCOMPARE(first["track_title"].toString(), m_dev.catalogue().track(3)["title"].toString());
        QCOMPARE(first["track_artist"].toString(), m_dev.catalogue().track(3)["artist_name"].toString());
        const Reply image = m_dev.send("GET", first["media_url"].toString());
        QCOMPARE(image.status, 200);
        QCOMPARE(image.contentType, QByteArray("image/png"));
        // Compared byte for byte, so the server may not encode the picture anew.
        QCOMPARE(image.body, png);
        const QByteArray mia = m_dev.signIn(QStringLiteral("mia"));
        QCOMPARE(feed(mia).at(0)["id"].toInteger(), first["id"].toInteger());
        QVERIFY(!usersOf(feed(liwei)).contains("demo"));
        QCOMPARE(m_dev.send("GET", QStringLiteral("/media/stories/999.png")).status, 404);
    }

    void adSlotAndClick()
    {
        const auto slot = [&](const QString &name) {
            return m_dev.send("GET", QStringLiteral("/api/ads/slots?slot=%1&device=macos").arg(name)).json()["ad"];
        };
        // A slot without an ad still answers with an "ad" field holding null; a missing field
        // would be undefined and fail here.
        QVERIFY(slot("player").isNull());
        const QJsonObject ad = slot("home_feed").toObject();
        for (const char *key : {"title", "description", "image_url", "impression_id", "target_url"})
            QVERIFY2(!ad.value(QLatin1String(key)).toString().isEmpty(), key);
        QVERIFY(ad["target_url"].toString().startsWith("https://"));
        QVERIFY(ad["image_url"].toString().startsWith("/media/covers/"));
        // One id from the first ad and three from further requests make four only if each request
        // gets a fresh impression id, as a set drops repeats.
        QSet<QString> ids{ad["impression_id"].toString()};
        for (int i = 0; i < 3; ++i)
            ids.insert(slot("home_feed")["impression_id"].toString());
        QCOMPARE(ids.size(), 4);

        const auto click = [&](const QByteArray &body) { return m_dev.send("POST", QStringLiteral("/api/ads/click"), {}, body); };
        // The click sends only the impression id, and the server must find the matching target
        // from it.
        const Reply ok = click(QJsonDocument(QJsonObject{{"impression_id", ad["impression_id"]}}).toJson());
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.json()["target_url"].toString(), ad["target_url"].toString());
        // An unknown id, an id that is a number and a body that is not an object all give 400.
        QCOMPARE(click("{\"impression_id\": \"nope\"}").status, 400);
        QCOMPARE(click("{\"impression_id\": 5}").status, 400);
        QCOMPARE(click("[]").status, 400);
    }
};

QTEST_MAIN(HomeFeedRoutesTest)
#include "test_home_feed_routes.moc"
