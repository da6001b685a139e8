/*
 * Table-driven check of the URL that playback gets for a track. Each row of urls_data() supplies
 * the track's id, its normal and eco URLs, the eco switch and the exact result; urls() builds a
 * Track from them and compares the answer. Results that carry an encoded address are also decoded
 * again, so the encoding is checked by round trip as well as by text.
 */
#include "domain/api/playable_audio_url.h"

#include <QtTest>

class PlayableAudioUrlTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urls_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("ecoAudio");
        QTest::addColumn<bool>("eco");
        QTest::addColumn<QString>("expected");
        const QString base = "https://api.calimora.test";
        const QString remote = base + "/api/stream/remote?b64=";
        QTest::newRow("empty") << 5LL << "" << "" << false << "";
        QTest::newRow("relative media") << 5LL << "/media/audio/5.mp3" << "" << false << base + "/media/audio/5.mp3";
        // Host names ignore case, so this counts as the API's own host and its spelling is
        // returned as given; treated as foreign, id 5 would turn it into /api/stream/tracks/5.
        QTest::newRow("own host kept") << 5LL << "https://API.calimora.test/files/5.mp3" << "" << false << "https://API.calimora.test/files/5.mp3";
        QTest::newRow("foreign media path kept") << 5LL << "https://cdn.other.test/media/5.mp3" << "" << false << "https://cdn.other.test/media/5.mp3";
        // The number in the result comes from the id, 42, and not from the 5 in the file name.
        QTest::newRow("foreign with id") << 42LL << "https://cdn.other.test/a/5.mp3" << "" << false << base + "/api/stream/tracks/42";
        // Zero does not identify a track, so the address itself travels in the query.
        QTest::newRow("foreign without id") << 0LL << "https://cdn.other.test/a/5.mp3" << "" << false
                                            << remote + QString::fromLatin1(QByteArray("https://cdn.other.test/a/5.mp3").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("negative id (NetEase)") << -123LL << "http://m8.music.126.net/x.mp3" << "" << false
                                               << remote + "aHR0cDovL204Lm11c2ljLjEyNi5uZXQveC5tcDM";
        // Standard base64 of this URL ends in "=" and carries "+" and "/".
        QTest::newRow("jamendo, url-safe, unpadded") << 7LL << "https://prod-1.storage.jamendo.com/?a=~~>>??" << "" << false
                                                     << remote + "aHR0cHM6Ly9wcm9kLTEuc3RvcmFnZS5qYW1lbmRvLmNvbS8_YT1-fj4-Pz8";
        // This path wins over a positive id: with 7, the plain foreign rule would give
        // /api/stream/tracks/7.
        QTest::newRow("mp32 path") << 7LL << "https://x.test/mp32/7" << "" << false
                                   << remote + QString::fromLatin1(QByteArray("https://x.test/mp32/7").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // The relative path is encoded as it stands, without the base in front.
        QTest::newRow("mp31 relative") << 7LL << "/tracks/mp31/7" << "" << false
                                       << remote + QString::fromLatin1(QByteArray("/tracks/mp31/7").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("stream path untouched") << 0LL << "https://cdn.other.test/api/stream/tracks/9" << "" << false
                                               << "https://cdn.other.test/api/stream/tracks/9";
        QTest::newRow("stream path made absolute") << 9LL << "/api/stream/tracks/9" << "" << false << base + "/api/stream/tracks/9";
        QTest::newRow("eco url chosen") << 5LL << "/media/audio/5.mp3" << "/media/eco/5.mp3" << true << base + "/media/eco/5.mp3";
        QTest::newRow("eco off ignores eco url") << 5LL << "/media/audio/5.mp3" << "/media/eco/5.mp3" << false << base + "/media/audio/5.mp3";
        QTest::newRow("empty eco url falls back") << 5LL << "/media/audio/5.mp3" << "" << true << base + "/media/audio/5.mp3";
    }

    void urls()
    {
        QFETCH(qint64, id);
        QFETCH(QString, audio);
        QFETCH(QString, ecoAudio);
        QFETCH(bool, eco);
        QFETCH(QString, expected);
        Track t;
        t.id = id;
        t.audioUrl = audio;
        // Other rows without an eco URL leave the field unset; the named row stores an empty
        // string instead, which must fall back too. The match is on the row's text, so a new row
        // name has to be changed here as well.
        if (!ecoAudio.isEmpty() || QTest::currentDataTag() == QLatin1String("empty eco url falls back"))
            t.ecoAudioUrl = ecoAudio;
        const QString url = playableAudioUrl("https://api.calimora.test", t, eco);
        QCOMPARE(url, expected);
        const qsizetype b64 = url.indexOf("b64=");
        if (b64 >= 0) {
            const QString encoded = url.mid(b64 + 4);
            QVERIFY(!encoded.contains('=') && !encoded.contains('+') && !encoded.contains('/'));
            // The remote rows have eco off, so the decoded bytes must equal the normal URL.
            QCOMPARE(QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding), audio.toUtf8());
        }
    }
};

QTEST_GUILESS_MAIN(PlayableAudioUrlTest)
#include "test_playable_audio_url.moc"
