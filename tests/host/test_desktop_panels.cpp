/*
 * Drives the mini panel, the touch bar model and the tray player's card through the one shared
 * bridge that feeds them. update() and call() play the app's part by passing method calls to the
 * bridge, and the tests then read what each view shows. In the other direction, touches on a view
 * go through the bridge and over the channel into `received`. Seeks and volume changes wait for a
 * pause on a manual clock, so a test must advance that clock before they are sent. The bridge
 * lives as long as the process, so init() has to bring it back to a cleared state before each
 * test.
 */
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "media_bridge_rig.h"
#include "media_controls_bridge.h"
#include "mini_panel.h"
#include "status_bar_player_controller.h"
#include "status_popover.h"
#include "touch_bar_model.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {
QByteArray png(QColor colour) { return pngOf(colour); }


// Lets every queued send reach the app side.
void settle()
{
    // Handling one event may queue another, and a single turn need not reach it, so several are
    // made. None of them waits when nothing is pending.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// One pixel is enough, because the covers used here are filled with a single colour.
QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
} // namespace

class DesktopPanelsTest : public QObject {
    Q_OBJECT

    MediaBridgeRig rig;
    // This and `received` are references into the rig, which therefore has to be declared before
    // them.
    QTemporaryDir &home = rig.home;
    std::unique_ptr<QMainWindow> window;
    QList<MethodCall> &received = rig.received;

    MediaControlsBridge &bridge() { return MediaControlsBridge::shared(); }
    TouchBarModel &bar() { return *bridge().touchBar(); }
    // Builds the panel on first use, so a test does not depend on an earlier one having opened it.
    MiniPanel &panel()
    {
        bridge().ensureMiniPanel();
        return *bridge().miniPanel();
    }

    void call(const QString &method, const QVariant &arguments = {})
    {
        // A result without a value fails the test, so every call made through this helper has to
        // be one that the bridge answers.
        QVERIFY(bridge().handleMethod(MethodCall{method, arguments}).has_value());
    }

    void update(QVariantMap map) { call("updateNowPlaying", map); }

    // The one call the app received since the last check.
    MethodCall takeOne()
    {
        // When nothing arrives in time, the empty call returned here has an empty method name, and
        // the caller's comparison fails on that.
        if (!waitFor([&] { return !received.isEmpty(); }))
            return {};
        // Gives a second, unwanted call the time to arrive, so that the size check below can
        // report it.
        settle();
        const MethodCall first = received.value(0);
        if (received.size() != 1)
            qWarning() << "more calls than one:" << received.size();
        received.clear();
        return first;
    }

private Q_SLOTS:
    void initTestCase()
    {
        window = std::make_unique<QMainWindow>();
        // Attached once for all tests. This also creates the manual clock that init() advances,
        // and the false keeps the bridge off the session bus.
        rig.attach(window.get(), "calimora-panels-test", false);
        QVERIFY(bridge().touchBar());
    }

    void init()
    {
        // While this flag is set the bridge ignores positions from the app, so one left over from
        // a drag would spoil the next test.
        bridge().setScrubbingTouch(false);
        call("clearNowPlaying");
        rig.clock->advance(1000); // any commit left pending by a test runs now
        settle();
        // Emptied last, after overdue sends have been delivered, so that none of them is counted
        // in the coming test.
        received.clear();
    }

    void titleLine_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("lyric");
        QTest::addColumn<QString>("expected");
        // A lyric line replaces the whole text, title and artist included. The rows below then
        // drop one part at a time, down to the product name when nothing is left.
        QTest::newRow("lyric line alone") << "Song" << "Nara" << "and the river runs" << "and the river runs";
        QTest::newRow("title and artist") << "Song" << "Nara" << "" << "Song — Nara";
        QTest::newRow("title only") << "Song" << "" << "" << "Song";
        QTest::newRow("blank title") << "" << "" << "" << "Calimora Music";
    }

    void titleLine()
    {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, lyric);
        QFETCH(QString, expected);
        update({{"title", title}, {"artist", artist}, {"lyricLine", lyric}});
        QCOMPARE(bridge().touchBarTitleText(), expected);
        QCOMPARE(bar().titleItem(), std::optional<QString>(expected));
    }

    void barItemsAndSymbols()
    {
        QCOMPARE(TouchBarModel::customizationIdentifier, QStringLiteral("calimora.media"));
        const QStringList expected{"calimora.artwork", "calimora.title",    "flexibleSpace",
                                   "calimora.previous", "calimora.playPause", "calimora.next",
                                   "flexibleSpace",    "calimora.scrubber", "calimora.volume"};
        QCOMPARE(TouchBarModel::defaultItems(), expected);
        QCOMPARE(TouchBarModel::allowedItems(), expected);
        // An identifier outside the allowed list yields no item.
        QVERIFY(!bar().makeItem("calimora.lyrics"));
        QVERIFY(bar().makeItem(TouchBarModel::clmNext));

        // The last name matches no symbol and must still give a picture, so a button is never left
        // blank. The name is passed as the message to tell which one failed.
        for (const char *name : {"pause.fill", "play.fill", "backward.fill", "forward.fill", "speaker.fill",
                                 "speaker.wave.2.fill", "speaker.wave.3.fill", "no.such.symbol"})
            QVERIFY2(!TouchBarModel::symbol(name).pixmap(16, 16).isNull(), name);

        // Coming forward with its bar in place keeps that bar.
        TouchBarModel *before = bridge().touchBar();
        bridge().appDidBecomeActive();
        QCOMPARE(bridge().touchBar(), before);
    }

    void panelAndBarFollowPushes()
    {
        MiniPanel &mini = panel();
        QVERIFY(mini.windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        QCOMPARE(mini.size(), QSize(320, 148));

        // Cleared: the product name, no times, the app's icon.
        QCOMPARE(mini.titleText(), QStringLiteral("Calimora Music"));
        QCOMPARE(mini.artistText(), QStringLiteral("Calimora Music"));
        QCOMPARE(mini.timeText(), QStringLiteral("0:00 / 0:00"));
        QCOMPARE(mini.playSymbol(), QStringLiteral("play.fill"));
        QVERIFY(mini.showsAppIcon());
        // The panel's slider counts milliseconds and the bar's scrubber seconds, so the same lower
        // limit reads 100 here and 0.1 below. It keeps the range from being empty when the
        // duration is 0.
        QCOMPARE(mini.positionSlider()->maximum(), 100); // 0.1 s
        QCOMPARE(bar().scrubber()->maximum, 0.1);
        QVERIFY(bar().artworkItem()->appIcon);
        QVERIFY(!bar().artworkItem()->image.isNull());

        update({{"title", "<b>Song</b>"}, {"artist", "Nara"}, {"durationMs", 210000}, {"positionMs", 65000},
                {"playing", true}, {"volume", 0.4}});
        // The tags come back as plain characters: a title is never read as markup.
        QCOMPARE(mini.titleText(), QStringLiteral("<b>Song</b>"));
        QCOMPARE(mini.artistText(), QStringLiteral("Nara"));
        // 65000 ms is 65 s, or 1:05, and 210000 ms is 210 s, or 3:30.
        QCOMPARE(mini.timeText(), QStringLiteral("1:05 / 3:30"));
        QCOMPARE(mini.playSymbol(), QStringLiteral("pause.fill"));
        QCOMPARE(mini.positionSlider()->maximum(), 210000);
        QCOMPARE(mini.positionSlider()->value(), 65000);
        // The volume slider runs in thousandths, so 0.4 becomes 400.
        QCOMPARE(mini.volumeSlider()->value(), 400);
        QCOMPARE(bar().titleItem(), std::optional<QString>("<b>Song</b> — Nara"));
        QCOMPARE(bar().playPauseItem(), std::optional<QString>("pause.fill"));
        QCOMPARE(bar().scrubber()->maximum, 210.0);
        QCOMPARE(bar().scrubber()->value, 65.0);
        QCOMPARE(bar().volumeItem()->value, 0.4);

        // Progress only: times, play state and lyric; the title stays.
        update({{"progressOnly", true}, {"title", "Other"}, {"durationMs", 210000}, {"positionMs", 70500},
                {"playing", false}, {"lyricLine", "la la"}});
        // The push above did carry the title "Other", but a progress-only update leaves the title
        // alone.
        QCOMPARE(mini.titleText(), QStringLiteral("<b>Song</b>"));
        // 70500 ms is 70.5 s; the half second is dropped, not rounded up to 1:11.
        QCOMPARE(mini.timeText(), QStringLiteral("1:10 / 3:30"));
        QCOMPARE(mini.playSymbol(), QStringLiteral("play.fill"));
        QCOMPARE(mini.positionSlider()->value(), 70500);
        QCOMPARE(bar().titleItem(), std::optional<QString>("la la"));
        QCOMPARE(bar().playPauseItem(), std::optional<QString>("play.fill"));
        QCOMPARE(bar().scrubber()->value, 70.5);

        // A new track without an artist.
        update({{"title", "Solo"}, {"durationMs", 0}, {"positionMs", 0}, {"playing", true}});
        // The panel fills a missing artist with the product name, while the bar leaves the artist
        // out and shows the title alone. This full update has no lyric line, so the earlier "la
        // la" is gone as well.
        QCOMPARE(mini.artistText(), QStringLiteral("Calimora Music"));
        QCOMPARE(mini.timeText(), QStringLiteral("0:00 / 0:00"));
        QCOMPARE(mini.positionSlider()->maximum(), 100);
        QCOMPARE(bar().titleItem(), std::optional<QString>("Solo"));
        QCOMPARE(bar().scrubber()->maximum, 0.1);

        // None of it went back to the app.
        rig.clock->advance(1000);
        // The clock has moved well past the longest pause, so a slider that took a pushed value
        // for a user's drag would have sent its call by now.
        settle();
        QVERIFY(received.isEmpty());
    }

    void newestCoverOnly()
    {
        MiniPanel &mini = panel();
        // The tray player's card shows the same cover.
        StatusPopover &card = bridge().statusBar()->ensurePopover();
        // Reads the label anew on each call, so every comparison sees the cover shown at that
        // moment.
        auto cardCover = [&card] { return card.artView()->pixmap().toImage(); };
        FakeBackend backend;
        backend.start();
        FakeResponse late = FakeResponse::text(png(Qt::red), 200, "image/png");
        // The old cover answers later than the new one, which is the order that could bring the
        // wrong picture back.
        late.delayMs = 300;
        backend.on("GET", "/covers/old.png", late);
        backend.on("GET", "/covers/new.png", FakeResponse::text(png(Qt::green), 200, "image/png"));
        update({{"title", "Old"}, {"artworkUrl", backend.baseUrl() + "/covers/old.png"}});
        // The old request must have reached the server before the next track is pushed; otherwise
        // the two downloads would not overlap.
        QVERIFY(waitFor([&] { return backend.count("GET", "/covers/old.png") == 1; }));
        QVERIFY(mini.showsAppIcon());
        update({{"title", "New"}, {"artworkUrl", backend.baseUrl() + "/covers/new.png"}});
        QVERIFY(waitFor([&] { return !mini.showsAppIcon(); }));
        QCOMPARE(centre(mini.coverImage()), QColor(Qt::green));
        QVERIFY(!card.showsAppIcon());
        QCOMPARE(centre(cardCover()), QColor(Qt::green));
        QVERIFY(!bar().artworkItem()->appIcon);
        QCOMPARE(centre(bar().artworkItem()->image), QColor(Qt::green));
        // Well past the old cover's answer: still the new one.
        rig.clock->advance(400);
        // The old reply is delayed by 300 ms. The manual clock has just moved 400 ms, and this
        // lets 700 ms of real time pass as well, with the event loop turning so that a late reply
        // would be handled.
        QDeadlineTimer drain(700);
        waitFor([&] { return drain.hasExpired(); }, 1000);
        QCOMPARE(centre(mini.coverImage()), QColor(Qt::green));
        QCOMPARE(centre(bar().artworkItem()->image), QColor(Qt::green));
        QCOMPARE(centre(cardCover()), QColor(Qt::green));

        // A file cover shows at once; clearing brings the app's icon back.
        QTemporaryDir dir;
        const QString file = dir.filePath("blue.png");
        QVERIFY(QImage::fromData(png(Qt::blue)).save(file));
        update({{"title", "File"}, {"artworkUrl", QUrl::fromLocalFile(file).toString()}});
        // Compared with no wait in between, so a local file has to be loaded within the update
        // call itself.
        QCOMPARE(centre(mini.coverImage()), QColor(Qt::blue));
        QCOMPARE(centre(bar().artworkItem()->image), QColor(Qt::blue));
        QCOMPARE(centre(cardCover()), QColor(Qt::blue));
        call("clearNowPlaying");
        QVERIFY(mini.showsAppIcon());
        QVERIFY(card.showsAppIcon());
        QVERIFY(bar().artworkItem()->appIcon);
    }

    void buttonsSendTheirMethods()
    {
        MiniPanel &mini = panel();
        mini.previousButton()->click();
        QCOMPARE(takeOne().method, QStringLiteral("previous"));
        mini.playButton()->click();
        QCOMPARE(takeOne().method, QStringLiteral("playPause"));
        mini.nextButton()->click();
        const MethodCall next = takeOne();
        QCOMPARE(next.method, QStringLiteral("next"));
        // Buttons send the bare method name with no arguments, unlike seek and setVolume, which
        // carry a map.
        QVERIFY(!next.arguments.isValid());

        bar().touchPrevious();
        QCOMPARE(takeOne().method, QStringLiteral("previous"));
        bar().touchPlayPause();
        QCOMPARE(takeOne().method, QStringLiteral("playPause"));
        bar().touchNext();
        QCOMPARE(takeOne().method, QStringLiteral("next"));
    }

    void draggingThePanelSliderSeeksAfterAPause()
    {
        MiniPanel &mini = panel();
        update({{"title", "A"}, {"durationMs", 200000}, {"positionMs", 10000}, {"playing", true}});
        // Setting the value from outside the bridge counts as a user's drag: it starts the pause
        // and sets the scrubbing flag. Values that the bridge sets itself while following the app
        // do not.
        mini.positionSlider()->setValue(50123);
        QVERIFY(bridge().scrubbingTouch());
        // 50123 ms on the slider is 50.123 s in the bridge, and the time text below drops the
        // fraction to 0:50.
        QCOMPARE(bridge().positionSec(), 50.123);
        QCOMPARE(mini.timeText(), QStringLiteral("0:50 / 3:20"));

        // Updates from the app move neither slider meanwhile.
        update({{"progressOnly", true}, {"durationMs", 200000}, {"positionMs", 20000}, {"playing", true}});
        update({{"title", "A"}, {"durationMs", 200000}, {"positionMs", 21000}, {"playing", true}});
        QCOMPARE(mini.positionSlider()->value(), 50123);
        // The bar still shows the 10 s from before the drag: it follows neither the panel's slider
        // nor the app while the drag lasts.
        QCOMPARE(bar().scrubber()->value, 10.0);
        QCOMPARE(bridge().positionSec(), 50.123);

        rig.clock->advance(100);
        mini.positionSlider()->setValue(60456);
        // 219 ms after the first value but only 119 after the second. Nothing has been sent, so
        // each new value starts the pause of 120 ms again.
        rig.clock->advance(119);
        settle();
        QVERIFY(received.isEmpty());
        rig.clock->advance(1);
        const MethodCall seek = takeOne();
        QCOMPARE(seek.method, QStringLiteral("seek"));
        // Only the last value is sent; 50123 never reaches the app.
        QCOMPARE(seek.arguments.toMap().value("positionMs").toLongLong(), 60456);
        QVERIFY(!bridge().scrubbingTouch());

        // Following the app again.
        update({{"progressOnly", true}, {"durationMs", 200000}, {"positionMs", 61000}, {"playing", true}});
        // The flag was cleared when the seek went out, so positions from the app move both views
        // again.
        QCOMPARE(mini.positionSlider()->value(), 61000);
        QCOMPARE(bar().scrubber()->value, 61.0);
    }

    void draggingTheBarScrubberSeeksAfterAPause()
    {
        MiniPanel &mini = panel();
        update({{"title", "A"}, {"durationMs", 200000}, {"positionMs", 10000}, {"playing", true}});
        bar().touchScrub(30.0);
        // The bar waits 150 ms, longer than the panel's 120. At 140 the first touch is still
        // pending, and the second one replaces it and restarts the wait.
        rig.clock->advance(140);
        bar().touchScrub(12.3456);
        QCOMPARE(bridge().positionSec(), 12.3456);
        update({{"progressOnly", true}, {"durationMs", 200000}, {"positionMs", 20000}, {"playing", true}});
        QCOMPARE(bar().scrubber()->value, 12.3456);
        // The panel in turn keeps the 10000 ms from before the touch, ignoring the 20000 that was
        // pushed.
        QCOMPARE(mini.positionSlider()->value(), 10000);
        rig.clock->advance(149);
        settle();
        QVERIFY(received.isEmpty());
        rig.clock->advance(1);
        const MethodCall seek = takeOne();
        QCOMPARE(seek.method, QStringLiteral("seek"));
        // 12.3456 s is 12345.6 ms, and the fraction is cut off.
        QCOMPARE(seek.arguments.toMap().value("positionMs").toLongLong(), 12345); // truncated
        QVERIFY(!bridge().scrubbingTouch());
    }

    void volumeSlidersSendAfterAPause()
    {
        MiniPanel &mini = panel();
        update({{"title", "A"}, {"volume", 0.8}});
        mini.volumeSlider()->setValue(300);
        // Follows the first value within the same pause of 50 ms, so a single call with 0.25 goes
        // out and 300 is never sent.
        mini.volumeSlider()->setValue(250);
        QCOMPARE(bridge().volume(), 0.25);
        QCOMPARE(bar().volumeItem()->value, 0.25); // every view shows it at once
        rig.clock->advance(49);
        settle();
        QVERIFY(received.isEmpty());
        rig.clock->advance(1);
        MethodCall sent = takeOne();
        QCOMPARE(sent.method, QStringLiteral("setVolume"));
        QCOMPARE(sent.arguments.toMap().value("volume").toDouble(), 0.25);

        bar().touchVolumeChanged(0.7);
        // Volume runs both ways between the views: 0.7 on the bar is 700 on the panel's slider
        // straight away, before the app has been told.
        QCOMPARE(mini.volumeSlider()->value(), 700);
        rig.clock->advance(50);
        sent = takeOne();
        QCOMPARE(sent.method, QStringLiteral("setVolume"));
        QCOMPARE(sent.arguments.toMap().value("volume").toDouble(), 0.7);

        // The app's own volume is only shown.
        update({{"title", "A"}, {"volume", 0.1}});
        QCOMPARE(mini.volumeSlider()->value(), 100);
        // Ten times the volume pause. A pushed volume that were sent back would make the app and
        // the host answer each other.
        rig.clock->advance(500);
        settle();
        QVERIFY(received.isEmpty());
    }

    void toggleShowsThenHides()
    {
        // Null when no earlier test has built the panel, for example when this one is run by
        // itself.
        MiniPanel *first = bridge().miniPanel();
        call("toggleMiniPlayer");
        QVERIFY(bridge().miniPanel());
        QVERIFY(bridge().miniPanel()->isVisible());
        if (first)
            QCOMPARE(bridge().miniPanel(), first); // built once
        call("toggleMiniPlayer");
        QVERIFY(!bridge().miniPanel()->isVisible());
        call("showMiniPlayer");
        QVERIFY(bridge().miniPanel()->isVisible());
        call("hideMiniPlayer");
        QVERIFY(!bridge().miniPanel()->isVisible());
        QCOMPARE(bridge().miniPanel(), first ? first : bridge().miniPanel());
    }

    void panelPicture()
    {
        MiniPanel &mini = panel();
        QTemporaryDir dir;
        const QString file = dir.filePath("cover.png");
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(QColor(0x6a, 0x3d, 0x9a));
        QVERIFY(cover.save(file));
        update({{"title", "A very long title that has to be cut somewhere near the edge"},
                {"artist", "Nara & The Night Ferry"}, {"durationMs", 210000}, {"positionMs", 65000},
                {"playing", true}, {"volume", 0.6}, {"artworkUrl", QUrl::fromLocalFile(file).toString()}});
        const QImage shot = mini.grab().toImage();
        // The grabbed picture is in device pixels, so a ratio of 2 gives 640 by 296.
        QCOMPARE(shot.size(), QSize(320, 148) * mini.devicePixelRatioF());
        // Written next to the test program for a person to look at; no check reads the two
        // pictures back.
        shot.save(QCoreApplication::applicationDirPath() + "/mini_panel.png");
        call("clearNowPlaying");
        QVERIFY(mini.showsAppIcon());
        mini.grab().save(QCoreApplication::applicationDirPath() + "/mini_panel_idle.png");
    }
};

QTEST_MAIN(DesktopPanelsTest)
#include "test_desktop_panels.moc"
