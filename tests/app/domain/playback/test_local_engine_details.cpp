// The engine details the local player follows, and the media-info snapshot
// built from them.
#include "domain/playback/local_engine_details.h"
#include "scripted_media_engine.h"

#include <QSignalSpy>
#include <QtTest>

// The scripted engine's signals are emitted by hand, so each check sees the effect of one known
// event.
class LocalEngineDetailsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheStreamsAndBuildsTheSnapshot()
    {
        ScriptedEngine engine;
        LocalEngineDetails details;
        details.bind(&engine);
        // Two signals are watched separately because a change of the track list is announced apart
        // from the other details.
        QSignalSpy updated(&details, &LocalEngineDetails::updated);
        QSignalSpy tracks(&details, &LocalEngineDetails::tracksUpdated);

        QVERIFY(!details.hasRealVideo());
        // A default-constructed list already holds the "auto" and "no" entries, so the appended
        // track with id "1" is the third.
        LocalMediaTracks lists;
        LocalMediaTrack video;
        video.id = QStringLiteral("1");
        video.kind = LocalMediaTrack::Kind::video;
        lists.video.append(video);
        Q_EMIT engine.tracksChanged(lists);
        QCOMPARE(tracks.size(), 1);
        // A new track list must not also raise updated, or listeners would handle the same event
        // twice.
        QCOMPARE(updated.size(), 0);
        QVERIFY(details.hasRealVideo());

        Q_EMIT engine.videoParamsChanged({{"w", 1920}});
        Q_EMIT engine.audioParamsChanged({{"samplerate", 48000}});
        Q_EMIT engine.audioBitrateChanged(320000.0);
        Q_EMIT engine.widthChanged(1920);
        Q_EMIT engine.heightChanged(1080);
        // Each of the five emissions above raises updated once; they are not merged.
        QCOMPARE(updated.size(), 5);

        // Path and duration come from the caller, and the rest of the snapshot comes from what the
        // engine last reported.
        const LocalMediaInfo info = details.mediaInfo(QStringLiteral("/music/a.mkv"), 61000);
        QCOMPARE(info.path, QStringLiteral("/music/a.mkv"));
        QCOMPARE(info.durationMs, 61000);
        QCOMPARE(info.width, std::optional<int>(1920));
        QCOMPARE(info.height, std::optional<int>(1080));
        QCOMPARE(info.audioParams.value("samplerate").toInt(), 48000);
        QCOMPARE(info.audioBitrate, std::optional<double>(320000.0));
        QCOMPARE(info.tracks.video.size(), 3);

        // Clears the details while the engine stays bound, so nothing from the previous medium
        // shows up in the next snapshot. With no path and no duration, the result equals the empty
        // one.
        details.reset();
        QVERIFY(!details.hasRealVideo());
        QVERIFY(details.videoParams().isEmpty());
        QVERIFY(!details.audioBitrate());
        QVERIFY(!details.width());
        QCOMPARE(details.mediaInfo(QString(), 0), LocalMediaInfo::empty());
    }

    void pseudoTracksAreNotVideo()
    {
        ScriptedEngine engine;
        LocalEngineDetails details;
        details.bind(&engine);
        Q_EMIT engine.tracksChanged(LocalMediaTracks()); // "auto" and "no" only
        QVERIFY(!details.hasRealVideo());
    }
};

QTEST_GUILESS_MAIN(LocalEngineDetailsTest)
#include "test_local_engine_details.moc"
