// The local player's video surface draws the engine's frames through mpv's
// render API. Needs an OpenGL context: under the offscreen platform without
// one the test is skipped. CTest runs it on a private X display (xvfb-run).
//
// CLM_VIDEO_SHOT=<png> saves the drawn frame there; CLM_VIDEO_HOLD_MS=<ms>
// keeps the window up that long afterwards (for a screenshot of the display).
#include "domain/playback/local_video_controller.h"
#include "domain/playback/mpv_media_engine.h"
#include "manual_scheduler.h"
#include "media_fixtures.h"
#include "state/local_player_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/widgets/local_video_view.h"

#include <QDeadlineTimer>
#include <QOpenGLContext>
#include <QSet>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class LocalVideoViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void videoFramesReachTheSurface()
    {
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed for the media fixtures");
        if (!LocalVideoView::available())
            QSKIP("no OpenGL on this platform; run on an X display");
        const QString dir = qEnvironmentVariable("CLM_TEST_DATA", QDir::tempPath()) + QStringLiteral("/local_video");
        const QString video = MediaFixtures::video(dir, "pattern.mp4", 6.0);
        QVERIFY(!video.isEmpty());

        TestEnvironment env;
        ManualScheduler clock;
        LocalPlayerState player;
        player.setEngineFactory([]() { return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{{"ao", "null"}}); });

        // As the app does it: the items are handed over first, the screen
        // with the surface comes after.
        TaskRunner<void> play(player.playFiles({LocalMediaItem::fromPath(video)}));
        QVERIFY(play.wait(10000));
        QVERIFY(!player.lastError());

        QWidget window;
        window.setWindowTitle(QStringLiteral("Local video"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new LocalVideoView(player.videoController(), &window);
        layout->addWidget(view);
        window.resize(640, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!view->context() || !view->context()->isValid())
            QSKIP("no OpenGL context on this platform");

        QTRY_VERIFY_WITH_TIMEOUT(view->hasFrame(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.current() && player.current()->isVideo, 5000);
        QCOMPARE(player.width(), std::optional<int>(320));
        // Let a few frames go by, then look at what the surface shows.
        QSignalSpy frames(view, &LocalVideoView::frameDrawn);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 5, 10000);
        const QImage frame = view->grabFramebuffer();
        QSet<QRgb> colours;
        for (int y = 0; y < frame.height(); y += 8)
            for (int x = 0; x < frame.width(); x += 8)
                colours.insert(frame.pixel(x, y) & 0xF0F0F0);
        QVERIFY2(colours.size() > 8, qPrintable(QStringLiteral("%1 colours").arg(colours.size())));

        const QString shot = qEnvironmentVariable("CLM_VIDEO_SHOT");
        if (!shot.isEmpty())
            QVERIFY(frame.save(shot));
        const int hold = qEnvironmentVariableIntValue("CLM_VIDEO_HOLD_MS");
        QDeadlineTimer until(hold);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

QTEST_MAIN(LocalVideoViewTest)
#include "test_local_video_view.moc"
