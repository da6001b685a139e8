// The engine sources of a catalogue track: URLs, tag, headers, and the copy
// that warms the cache.
#include "domain/api/api_client.h"
#include "domain/playback/track_sources.h"
#include "queue_tracks.h"
#include "test_environment.h"

#include <QtTest>

namespace {
const QString kBase = QStringLiteral("http://127.0.0.1:8765");
}

class TrackSourcesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ApiClient> api;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        api = std::make_unique<ApiClient>(kBase);
    }
    void cleanup()
    {
        api.reset();
        env.reset();
    }

    void sources()
    {
        Track t = QueueTracks::track(5);
        t.ecoAudioUrl = QStringLiteral("/media/eco/5.mp3");
        const TrackSources full(*api, t, false, "fake", std::nullopt, true);
        const AudioSource stream = full.stream();
        QVERIFY(stream.kind == AudioSource::Kind::url);
        QCOMPARE(stream.target, kBase + "/media/audio/5.mp3");
        QVERIFY(stream.playWhenReady);
        QVERIFY(stream.headers == TrackSources::streamHeaders("fake"));
        QCOMPARE(full.raw().target, kBase + "/media/audio/5.mp3");
        const AudioSource file = full.file("/cache/5.mp3");
        QVERIFY(file.kind == AudioSource::Kind::file);
        QCOMPARE(file.target, QString("/cache/5.mp3"));
        QVERIFY(file.headers.isEmpty());
        QVERIFY(file.tag == full.tag());

        const TrackSources eco(*api, t, true, "fake", std::nullopt, false);
        QVERIFY(eco.stream().target != stream.target);
        QVERIFY(!eco.stream().playWhenReady);
        QCOMPARE(eco.raw().target, kBase + "/media/audio/5.mp3");
    }

    void mediaItem()
    {
        Track t = QueueTracks::track(9);
        t.artistName = QStringLiteral("Lumen Drift");
        JsonMap tag = TrackSources::mediaItem(*api, t, std::nullopt);
        QCOMPARE(tag.value("id").toString(), QString("9"));
        QCOMPARE(tag.value("album").toString(), QString("Calimora"));
        QVERIFY(tag.value("artUri").isNull());
        QCOMPARE(tag.value("durationMs").toInteger(), 180000);
        tag = TrackSources::mediaItem(*api, t, QStringLiteral("Chill Waves"));
        QCOMPARE(tag.value("album").toString(), QString("Chill Waves"));
        t.albumTitle = QStringLiteral("Glass Meridian");
        t.coverUrl = QStringLiteral("/media/covers/a b.png");
        t.durationSec = 0;
        tag = TrackSources::mediaItem(*api, t, QStringLiteral("Chill Waves"));
        QCOMPARE(tag.value("album").toString(), QString("Glass Meridian"));
        QCOMPARE(tag.value("artUri").toString(), kBase + "/media/covers/a%20b.png");
        QVERIFY(!tag.contains(QStringLiteral("durationMs")));
    }

    void headers()
    {
        const TrackSources::Headers h = TrackSources::streamHeaders("libmpv");
        QCOMPARE(h.size(), 2);
        QCOMPARE(h.at(0).first, QByteArray("User-Agent"));
        QCOMPARE(h.at(0).second, QByteArray("CalimoraMusic/1.0 (desktop; libmpv)"));
        QVERIFY(h.at(1) == (QPair<QByteArray, QByteArray>("Accept", "*/*")));
    }

    void warmingCopy()
    {
        Track t = QueueTracks::track(3);
        t.playCount = 40;
        QCOMPARE(TrackSources::warmingCopy(t, true).audioUrl, t.audioUrl); // no eco stream
        QVERIFY(TrackSources::warmingCopy(t, false).playCount == 40);
        t.ecoAudioUrl = QStringLiteral("/media/eco/3.mp3");
        QCOMPARE(TrackSources::warmingCopy(t, false).audioUrl, t.audioUrl);
        const Track eco = TrackSources::warmingCopy(t, true);
        QCOMPARE(eco.id, qint64(3));
        QCOMPARE(eco.audioUrl, QString("/media/eco/3.mp3"));
        QVERIFY(eco.playCount == 0);
        QCOMPARE(eco.title, t.title);
    }
};

QTEST_GUILESS_MAIN(TrackSourcesTest)
#include "test_track_sources.moc"
