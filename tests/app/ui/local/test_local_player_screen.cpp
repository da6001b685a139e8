// The local player screen against the local player on a scripted engine and
// the lyrics and subtitle lookups on files made by the test.
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "platform/screen_saver_inhibitor.h"
#include "state/local_enrichment_state.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"
#include "ui/local/local_player_audio_stage.h"
#include "ui/local/local_player_format.h"
#include "ui/local/local_player_queue_drawer.h"
#include "ui/local/local_player_screen.h"
#include "ui/local/local_player_top_bar.h"
#include "ui/local/local_player_transport.h"
#include "ui/local/local_player_video_stage.h"
#include "ui/player/mini_player.h"
#include "ui/widgets/clm_button.h"

#include <QAction>
#include <QDBusConnection>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

using namespace LocalPlayerFormat;

namespace {
// Records the subtitle files it is given.
class SubtitleEngine : public ScriptedEngine {
public:
    // Uris in the order they were given. A refused one never gets here, because the throw in
    // addSubtitle() comes before the append.
    QStringList subtitles;
    bool failSubtitle = false;
    // Runs as a coroutine, so the exception does not leave the call itself: it is carried in the
    // returned task and comes out where the task is awaited. Its text turns up again in
    // playerErrorsShowInRed().
    QCoro::Task<> addSubtitle(QString uri) override
    {
        if (failSubtitle)
            throw PlainError("no such file");
        subtitles << uri;
        co_return;
    }
};

// A failed open marks the test as failed but returns from this helper only, so the calling test
// runs on. The file is flushed and closed when f goes out of scope, so the bytes can be read as
// soon as the function returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

// Each test follows one pattern: media() writes files, play() queues them in the player,
// openScreen() shows the screen, and bound() waits for the lookups. init() and cleanup() run
// around every test and every data row, so nothing is carried over in the player, the engine or
// the hooks. Engine events are played by emitting its signals, and commands sent to it are read
// back from its list of calls.
class LocalPlayerScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Owned here, while the scope is given only the raw pointer. It therefore has to outlive the
    // scope, which is why cleanup() resets it last.
    std::unique_ptr<LocalEnrichmentState> enrichment;
    // Not owned: the unique_ptr returned by the factory in init() owns the engine. The pointer is
    // usable only once the factory has run for the current test, so tests touch it after play().
    SubtitleEngine *engine = nullptr;
    // Turns null by itself when the page is deleted, so a test can check that the screen still
    // exists and bound() does not follow a dead pointer.
    QPointer<LocalPlayerScreen> screen;
    QString dir;

    // Writes a one-byte media file and, if an extension is given, a sidecar beside it with the
    // same base name: "clip.mp4" with "srt" also makes "clip.srt". The base name ends at the last
    // dot, so the name should have an extension. The media content does not matter, as the engine
    // is scripted. Returns the path of the media file.
    QString media(const QString &name, const QByteArray &sidecarExt = {}, const QByteArray &sidecar = {})
    {
        const QString path = dir + QLatin1Char('/') + name;
        writeFile(path, "x");
        if (!sidecarExt.isEmpty())
            writeFile(path.left(path.lastIndexOf(QLatin1Char('.'))) + QLatin1Char('.') + QString::fromLatin1(sidecarExt), sidecar);
        return path;
    }

    // Queues the paths and starts at index. The outcome is returned instead of checked here, since
    // QVERIFY works only in functions returning void; callers wrap the call in QVERIFY.
    bool play(const QStringList &paths, int index = 0)
    {
        QList<LocalMediaItem> items;
        for (const QString &p : paths)
            items << LocalMediaItem::fromPath(p);
        return f.finish(f.local->playFiles(items, index));
    }

    void openScreen()
    {
        screen = LocalPlayerScreen::open(f.nav.get());
        // Swapped in before the events are processed. The test of the display lock reads this
        // object back through inhibitor() and looks at wanted().
        screen->setInhibitor(new ScreenSaverInhibitor(QDBusConnection(QString()), QStringLiteral("test")));
        f.settle();
    }

    // Lets the lookups after the frame run to their end.
    bool bound()
    {
        // Idle loading flags are not enough, since they are also false before a lookup has begun;
        // the two bound paths must agree as well. Many tests end with this wait so that no lookup
        // is still under way when cleanup() takes the objects apart.
        return f.until([&] {
            return screen && !enrichment->loadingLyrics() && !enrichment->loadingSubs() &&
                   enrichment->boundPath() == screen->boundPath();
        });
    }

    ClmButton *control(const QString &name) const { return screen->transport()->button(name); }

    // A null button fails the test here instead of crashing, but only this helper returns early.
    // Settling afterwards lets the work started by the click run before the caller's next check.
    void click(QAbstractButton *b)
    {
        QVERIFY(b);
        b->click();
        f.settle();
    }

    // Finds a dialog through the object name of its content, after giving it time to open. Returns
    // null when no such content is under the navigator, so callers verify the result before using
    // it.
    ModalDialog *dialogWith(const QString &contentName)
    {
        f.settle(300);
        auto *content = f.nav->findChild<QWidget *>(contentName);
        return content ? ModalDialog::of(content) : nullptr;
    }

private Q_SLOTS:
    // The fixture comes first, because the directory, the player, the server address and the scope
    // used below all belong to it. The factory has to be in place before a test first plays
    // something.
    void init()
    {
        f.setUp();
        dir = f.env->path(QStringLiteral("media"));
        QDir().mkpath(dir);
        // Ownership goes to the caller of the factory; the test and the fixture keep plain
        // pointers to the same engine, one as SubtitleEngine for its extra fields and one for the
        // fixture's own use.
        f.local->setEngineFactory([this]() {
            auto e = std::make_unique<SubtitleEngine>();
            engine = e.get();
            f.localEngine = e.get();
            return e;
        });
        enrichment = std::make_unique<LocalEnrichmentState>(f.server->baseUrl());
        f.scope->provide<LocalEnrichmentState>(enrichment.get());
        LocalPlayerScreen::hooks() = {};
    }

    // The order matters. The hooks go first, since the one set by the cast test refers to local
    // variables that are gone by now. Then the pages are destroyed with the navigator and pending
    // events are processed while the fixture's states still exist. The lookup state goes last,
    // after the scope that points to it.
    void cleanup()
    {
        LocalPlayerScreen::hooks() = {};
        MiniPlayer::localPlayerPage() = nullptr;
        f.nav.reset();
        f.settle();
        f.tearDown();
        enrichment.reset();
    }

    void formatsDurations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00");
        // Part seconds are cut off, not rounded: 59999 ms is 59 whole seconds and gives 0:59, not
        // 1:00.
        QTest::newRow("59 s") << qint64(59999) << QStringLiteral("0:59");
        QTest::newRow("3599 s") << qint64(3599000) << QStringLiteral("59:59");
        // The hours appear from 3600 s on, and the minutes are then padded to two digits: 3660 s
        // is 1 h, 1 min, 0 s.
        QTest::newRow("3660 s") << qint64(3660000) << QStringLiteral("1:01:00");
    }
    void formatsDurations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(fmt(ms), text);
    }

    void parsesClockTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: none
        QTest::newRow("seconds") << QStringLiteral(" 90 ") << qint64(90000);
        QTest::newRow("minutes") << QStringLiteral("12:30") << qint64(750000);
        // 1 × 3600 + 23 × 60 + 45 = 5025 seconds.
        QTest::newRow("hours") << QStringLiteral("1:23:45") << qint64(5025000);
        QTest::newRow("full-width colon") << QStringLiteral("1\uFF1A05") << qint64(65000);
        // Only the first three parts count, as hours, minutes and seconds: 3600 + 120 + 3 = 3723
        // s. The fourth is ignored and does not make the text invalid.
        QTest::newRow("four parts") << QStringLiteral("1:2:3:4") << qint64(3723000);
        // Parts above 59 are accepted and simply added up: 60 + 75 = 135 s.
        QTest::newRow("over range") << QStringLiteral("1:75") << qint64(135000);
        // Separators without any digits give no time, not zero.
        QTest::newRow("lone colon") << QStringLiteral(" : ") << qint64(-1);
        QTest::newRow("not a number") << QStringLiteral("1:x") << qint64(-1);
        QTest::newRow("empty") << QStringLiteral("   ") << qint64(-1);
        // This number and the next two fail at different stages. This one does not fit into 64
        // bits at all.
        QTest::newRow("too large") << QStringLiteral("99999999999999999999999") << qint64(-1);
        // Fits into 64 bits as seconds, but times 1000 it is 9223372036854776000, just above the
        // largest value, 9223372036854775807.
        QTest::newRow("too large for ms") << QStringLiteral("9223372036854776") << qint64(-1);
        // The first part is the largest 64-bit value, so it can be read but overflows when turned
        // from minutes into seconds.
        QTest::newRow("huge part") << QStringLiteral("9223372036854775807:1") << qint64(-1);
    }
    // parseClock() returns an empty optional for text it cannot use. Mapping that to -1 lets one
    // column hold both outcomes, as no expected time is negative.
    void parsesClockTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const std::optional<qint64> parsed = parseClock(text);
        QCOMPARE(parsed.value_or(-1), ms);
    }

    // The arguments are the free text, then hours, minutes and seconds. With no free text, 01 and
    // 30 give 90 s and the empty hours count as 0. A readable "2:00" wins over 1:01:30 in the
    // fields. An unreadable "x" falls back to the fields, where the unreadable minutes count as 0:
    // 3600 + 5 = 3605 s.
    void jumpTargetPrefersTheFreeField()
    {
        QCOMPARE(jumpTarget(QString(), QString(), QStringLiteral("01"), QStringLiteral("30")), qint64(90000));
        QCOMPARE(jumpTarget(QStringLiteral("2:00"), QStringLiteral("1"), QStringLiteral("01"), QStringLiteral("30")), qint64(120000));
        QCOMPARE(jumpTarget(QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("y"), QStringLiteral("5")), qint64(3605000));
    }

    // The target is a gap counted before the row is taken out. Moving row 0 down to place 2
    // therefore means the gap after row 2, which is 3, while moving up needs no correction. A drop
    // in place gives no target, so callers can skip the move.
    void reorderTargetsFollowTheDrop()
    {
        QCOMPARE(reorderTarget(0, 2).value_or(-1), 3);
        QCOMPARE(reorderTarget(2, 0).value_or(-1), 0);
        QVERIFY(!reorderTarget(1, 1));
    }

    void audioShowsTheStageWithTitleAndArtist()
    {
        // The file name is the only source of the texts checked below: the part before " - "
        // becomes the artist and the rest, without the extension, the title.
        QVERIFY(play({media(QStringLiteral("Band - Song.flac"))}));
        openScreen();
        QCOMPARE(f.nav->currentPage(), screen.data());
        QVERIFY(!screen->showsNothing());
        QVERIFY(!screen->showsVideo());
        QVERIFY(screen->audioStage()->isVisible());
        QCOMPARE(screen->audioStage()->title()->text(), QStringLiteral("Song"));
        QCOMPARE(screen->audioStage()->artist()->text(), QStringLiteral("Band"));
        QCOMPARE(screen->topBar()->findChild<PlainLabel *>(QStringLiteral("localPlayerKind"))->text(),
                 QStringLiteral("Local · Audio"));
        QCOMPARE(screen->topBar()->queueButton()->badge().value_or(-1), 1);
        QVERIFY(screen->transport()->titleLabel()->isHidden());
        // The disc pulses only while playing.
        QVERIFY(screen->glow()->isRunning());
        QCOMPARE(screen->glow()->period(), qint64(2400));
        f.settle(600);
        // The glow changes with time, so the stage is compared with the pulse's own value and not
        // with a fixed number.
        QCOMPARE(screen->audioStage()->glowValue(), screen->glow()->value());
        QVERIFY(f.finish(f.local->pause()));
        // When paused, the stage falls back to a fixed glow, whatever value the pulse had reached.
        QCOMPARE(screen->audioStage()->glowValue(), 0.25);
        QVERIFY(bound());
    }

    void videoShowsTheSurfaceAndAppliesTheSidecarSubtitle()
    {
        const QString path = media(QStringLiteral("clip.mp4"), "srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
        QVERIFY(play({path}));
        openScreen();
        QVERIFY(screen->showsVideo());
        QVERIFY(screen->videoStage()->isVisible());
        QCOMPARE(screen->topBar()->findChild<PlainLabel *>(QStringLiteral("localPlayerKind"))->text(),
                 QStringLiteral("Local · Video"));
        QVERIFY(!screen->transport()->titleLabel()->isHidden());
        QCOMPARE(screen->transport()->titleLabel()->text(), QStringLiteral("clip"));
        QVERIFY(bound());
        // Waited for separately from bound(): the end of the lookup and the arrival of the file at
        // the engine are two steps.
        QVERIFY(f.until([&] { return !engine->subtitles.isEmpty(); }));
        QVERIFY(engine->subtitles.first().endsWith(QStringLiteral("clip.srt")));
        // The prefix in front of the time tells where the subtitles came from, here the file
        // beside the video.
        QVERIFY(screen->transport()->rightTime()->text().startsWith(QStringLiteral("CC sidecar · ")));
        // The subtitles' look goes to the engine.
        QCOMPARE(engine->properties.value(QStringLiteral("sub-font-size")), QStringLiteral("32"));
        QCOMPARE(engine->properties.value(QStringLiteral("sub-back-color")), QStringLiteral("#AB000000"));
        QCOMPARE(engine->properties.value(QStringLiteral("sub-margin-y")), QStringLiteral("24"));
        QCOMPARE(engine->properties.value(QStringLiteral("sub-margin-x")), QStringLiteral("16"));
    }

    void videoKeepsTheDisplayAwakeOnlyWhilePlaying()
    {
        const QString video = media(QStringLiteral("clip.mp4"));
        const QString audio = media(QStringLiteral("tune.flac"));
        QVERIFY(play({video, audio}));
        openScreen();
        ScreenSaverInhibitor *keeper = screen->inhibitor();
        QVERIFY(keeper->wanted());
        QVERIFY(f.finish(f.local->pause()));
        QVERIFY(!keeper->wanted());
        QVERIFY(f.finish(f.local->toggle()));
        QVERIFY(keeper->wanted());
        // The audio item is playing after the skip, so this shows that playing alone is not
        // enough: the current item must be a video too.
        QVERIFY(f.finish(f.local->skip()));
        QCOMPARE(f.local->current()->title, QStringLiteral("tune"));
        QVERIFY(!keeper->wanted());
        QVERIFY(f.finish(f.local->previous()));
        QVERIFY(keeper->wanted());
        QVERIFY(bound());
        // A page over it hides the screen: the display may sleep again.
        fireAndForget(f.nav->push(new QWidget()));
        // Gives the pushed page time to cover the screen; the check below relies on the screen
        // being hidden by then.
        f.settle(400);
        QVERIFY(!screen->isVisible());
        QVERIFY(!keeper->wanted());
    }

    void minimisingOrHidingTheWindowPausesAVideo_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("minimised") << true;
        QTest::newRow("hidden") << false;
    }
    void minimisingOrHidingTheWindowPausesAVideo()
    {
        QFETCH(bool, minimise);
        QVERIFY(play({media(QStringLiteral("clip.mp4"))}));
        openScreen();
        QVERIFY(f.local->playing());
        // Emptied after playback has started, so a "pause" found below can only come from the
        // window change, and a "play" only from bringing the window back.
        engine->calls.clear();
        if (minimise)
            f.nav->setWindowState(Qt::WindowMinimized);
        else
            f.nav->hide();
        f.settle();
        QVERIFY(f.until([&] { return !f.local->playing(); }));
        QVERIFY(engine->calls.contains(QStringLiteral("pause")));
        // Bringing the window back must not resume the video. Both the state of the player and the
        // engine's calls are checked, so a short resume would be noticed too.
        f.nav->setWindowState(Qt::WindowNoState);
        f.nav->show();
        f.settle();
        QVERIFY(!f.local->playing());
        QVERIFY(!engine->calls.contains(QStringLiteral("play")));
        QVERIFY(bound());
    }

    void minimisingWithoutAVideoShownDoesNotPause_data()
    {
        QTest::addColumn<bool>("video");
        QTest::newRow("audio") << false;
        QTest::newRow("video under another page") << true;
    }
    // The counterpart of the test above: the pause needs a video that is actually on view. Audio
    // goes on in a minimised window, and so does a video whose screen is covered by another page.
    void minimisingWithoutAVideoShownDoesNotPause()
    {
        QFETCH(bool, video);
        QVERIFY(play({media(video ? QStringLiteral("clip.mp4") : QStringLiteral("tune.flac"))}));
        openScreen();
        if (video) {
            fireAndForget(f.nav->push(new QWidget()));
            f.settle(400);
        }
        f.nav->setWindowState(Qt::WindowMinimized);
        f.settle();
        QVERIFY(f.local->playing());
        QVERIFY(bound());
    }

    void transportActionsDriveThePlayer()
    {
        QVERIFY(play({media(QStringLiteral("a.flac")), media(QStringLiteral("b.flac"))}));
        openScreen();
        // The scripted engine reports these values only when told to. They put the player 60 s
        // into a 300 s title, which the seek targets below are worked out from.
        Q_EMIT engine->durationChanged(300000);
        Q_EMIT engine->positionChanged(60000);
        f.settle();
        engine->calls.clear();

        click(control(QStringLiteral("play")));
        QVERIFY(!f.local->playing());
        // The fallback is a different glyph from the expected one, so a button without any glyph
        // fails the comparison. The repeat checks below do the same.
        QCOMPARE(control(QStringLiteral("play"))->glyph().value_or(Icons::Pause), Icons::Play);
        click(control(QStringLiteral("play")));
        QVERIFY(f.local->playing());

        click(control(QStringLiteral("forward10")));
        QVERIFY(engine->calls.contains(QStringLiteral("seek 70000")));
        // Goes back to 60000, not 50000, because the step starts from the 70000 reached by the
        // forward button.
        click(control(QStringLiteral("back10")));
        QVERIFY(engine->calls.contains(QStringLiteral("seek 60000")));
        // The label uses the real minus sign U+2212, not the hyphen of the keyboard.
        QCOMPARE(control(QStringLiteral("back10"))->text(), QStringLiteral("\u221210s"));

        // Repeat: off → all → one → off, its look following.
        const QColor dim = control(QStringLiteral("repeat"))->color();
        click(control(QStringLiteral("repeat")));
        QCOMPARE(f.local->repeat(), QStringLiteral("all"));
        QCOMPARE(control(QStringLiteral("repeat"))->color(), kGold);
        QCOMPARE(control(QStringLiteral("repeat"))->glyph().value_or(Icons::Play), Icons::Repeat);
        click(control(QStringLiteral("repeat")));
        QCOMPARE(f.local->repeat(), QStringLiteral("one"));
        QCOMPARE(control(QStringLiteral("repeat"))->glyph().value_or(Icons::Play), Icons::RepeatOne);
        click(control(QStringLiteral("repeat")));
        QCOMPARE(f.local->repeat(), QStringLiteral("off"));
        QCOMPARE(control(QStringLiteral("repeat"))->color(), dim);

        click(control(QStringLiteral("shuffle")));
        QVERIFY(f.local->shuffle());
        QCOMPARE(control(QStringLiteral("shuffle"))->color(), kGold);
        click(control(QStringLiteral("shuffle")));
        QVERIFY(!f.local->shuffle());

        click(control(QStringLiteral("next")));
        QCOMPARE(f.local->current()->title, QStringLiteral("b"));
        // Back to the start of b first, so that the previous button is tried from position 0,
        // where it steps to the earlier title.
        QVERIFY(f.finish(f.local->seekTo(0)));
        click(control(QStringLiteral("previous")));
        QCOMPARE(f.local->current()->title, QStringLiteral("a"));
        QVERIFY(bound());
    }

    // While the slider is dragged, only the shown time follows: 125000 ms reads 2:05 and the
    // engine gets no seek. The seek is sent once, on release, and the drag value is then cleared.
    void scrubbingSeeksOnRelease()
    {
        QVERIFY(play({media(QStringLiteral("a.flac"))}));
        openScreen();
        Q_EMIT engine->durationChanged(200000);
        f.settle();
        engine->calls.clear();
        LocalPlayerTransport *t = screen->transport();
        // The slider counts in milliseconds, so its maximum equals the duration as reported.
        QCOMPARE(t->slider()->maximum(), 200000);
        t->beginDrag();
        QVERIFY(f.local->scrubbing());
        t->dragTo(125000);
        QCOMPARE(t->leftTime()->text(), QStringLiteral("2:05"));
        QVERIFY(!engine->calls.contains(QStringLiteral("seek 125000")));
        t->endDrag();
        f.settle();
        QVERIFY(engine->calls.contains(QStringLiteral("seek 125000")));
        QVERIFY(!t->dragValue());
        QVERIFY(bound());
    }

    void unknownDurationRunsTheSliderToOne()
    {
        QVERIFY(play({media(QStringLiteral("a.flac"))}));
        openScreen();
        // Without a known duration the maximum is 1, not 0, so the slider keeps a range that is
        // not empty.
        QCOMPARE(screen->transport()->slider()->maximum(), 1);
        QVERIFY(screen->transport()->rightTime()->text().endsWith(QStringLiteral("0:00")));
        screen->openJumpToTime();
        ModalDialog *dialog = dialogWith(QStringLiteral("jumpToTime"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("jumpDuration"))->text(),
                 QStringLiteral("Duration unknown — still probing…"));
        QCOMPARE(dialog->title(), QStringLiteral("Jump to time"));
        f.nav->dismissTop();
        f.settle(300);
        QVERIFY(bound());
    }

    void jumpToTime_data()
    {
        QTest::addColumn<bool>("emptyFree");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("seek");
        QTest::newRow("free field emptied, H:M:S used") << true << false << QStringLiteral("seek 90000");
        QTest::newRow("free field as filled") << false << false << QStringLiteral("seek 65000");
        QTest::newRow("Return in the free field") << false << true << QStringLiteral("seek 65000");
    }
    // The dialog opens filled from the position of 65 s: 1:05 in the free field and 0, 01, 05 in
    // the others. The test then changes the fields to mean 1:30. If the free field is emptied the
    // fields decide and 90000 is sought; otherwise its 1:05 wins and gives 65000. Return in the
    // free field acts like the second button.
    void jumpToTime()
    {
        QFETCH(bool, emptyFree);
        QFETCH(bool, enter);
        QFETCH(QString, seek);
        QVERIFY(play({media(QStringLiteral("a.flac"))}));
        openScreen();
        Q_EMIT engine->durationChanged(600000);
        Q_EMIT engine->positionChanged(65000);
        f.settle();
        engine->calls.clear();
        click(control(QStringLiteral("jump")));
        ModalDialog *dialog = dialogWith(QStringLiteral("jumpToTime"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("jumpDuration"))->text(), QStringLiteral("Duration 10:00"));
        auto *free = dialog->findChild<QLineEdit *>(QStringLiteral("jumpFree"));
        QCOMPARE(free->text(), QStringLiteral("1:05"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("jumpFieldH"))->text(), QStringLiteral("0"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("jumpFieldM"))->text(), QStringLiteral("01"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("jumpFieldS"))->text(), QStringLiteral("05"));
        dialog->findChild<QLineEdit *>(QStringLiteral("jumpFieldH"))->setText(QString());
        dialog->findChild<QLineEdit *>(QStringLiteral("jumpFieldS"))->setText(QStringLiteral("30"));
        if (emptyFree)
            free->setText(QString());
        if (enter)
            QTest::keyClick(free, Qt::Key_Return);
        else
            qobject_cast<QAbstractButton *>(dialog->actionButton(1))->click();
        f.settle(300);
        QVERIFY(f.until([&] { return engine->calls.contains(seek); }));
        QVERIFY(bound());
    }

    void speedDialogChipsSetTheRate()
    {
        QVERIFY(play({media(QStringLiteral("a.flac"))}));
        openScreen();
        ClmButton *speed = control(QStringLiteral("speed"));
        QCOMPARE(speed->text(), QStringLiteral("1.00×"));
        const QColor neutral = speed->color();
        // Makes sure the later checks for gold and for the return to neutral can tell the two
        // colours apart.
        QVERIFY(neutral != kGold);
        click(speed);
        ModalDialog *dialog = dialogWith(QStringLiteral("localSpeedDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("Playback speed"));
        // The object names of the chips contain their label, with the multiplication sign and two
        // decimals, so a change to the label format also breaks these lookups.
        QVERIFY(dialog->findChild<ClmButton *>(QStringLiteral("speedChip-1.00×"))->isChecked());
        QVERIFY(!dialog->findChild<ClmButton *>(QStringLiteral("speedChip-1.50×"))->isChecked());
        dialog->findChild<ClmButton *>(QStringLiteral("speedChip-1.50×"))->click();
        f.settle();
        QCOMPARE(f.local->rate(), 1.5);
        QCOMPARE(engine->rate, 1.5);
        QVERIFY(dialog->findChild<ClmButton *>(QStringLiteral("speedChip-1.50×"))->isChecked());
        QVERIFY(!dialog->findChild<ClmButton *>(QStringLiteral("speedChip-1.00×"))->isChecked());
        QCOMPARE(speed->text(), QStringLiteral("1.50×"));
        QCOMPARE(speed->color(), kGold);
        // The slider works in whole steps; its value 1 stands for the rate 0.25, which no longer
        // matches the 1.5 chosen by chip.
        dialog->findChild<QSlider *>(QStringLiteral("speedSlider"))->setValue(1);
        f.settle();
        QCOMPARE(f.local->rate(), 0.25);
        // Reset goes back to 1.0 and closes.
        qobject_cast<QAbstractButton *>(dialog->actionButton(0))->click();
        f.settle(300);
        QCOMPARE(f.local->rate(), 1.0);
        QCOMPARE(speed->color(), neutral);
        // The search by name finds nothing once the dialog has been destroyed, so this checks that
        // the reset button closed it.
        QVERIFY(!f.nav->findChild<QWidget *>(QStringLiteral("localSpeedDialog")));
        QVERIFY(bound());
    }

    void drawerShowsByWidthAndQueueLength_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("shown");
        QTest::newRow("959, one item") << 959 << 1 << false;
        QTest::newRow("959, two items") << 959 << 2 << true;
        QTest::newRow("960, one item") << 960 << 1 << true;
    }
    // Below a width of 960 the drawer needs at least two items; from 960 on a single one is
    // enough. The window is resized before the screen opens, and the width is checked so that the
    // test does not pass at some other size.
    void drawerShowsByWidthAndQueueLength()
    {
        QFETCH(int, width);
        QFETCH(int, items);
        QFETCH(bool, shown);
        QStringList paths;
        for (int i = 0; i < items; ++i)
            paths << media(QStringLiteral("t%1.flac").arg(i));
        QVERIFY(play(paths));
        f.nav->resize(width, 700);
        openScreen();
        QCOMPARE(screen->width(), width);
        QCOMPARE(screen->drawerVisible(), shown);
        QCOMPARE(screen->drawer()->isVisible(), shown);
        // The queue button flips the flag.
        click(screen->topBar()->queueButton());
        QVERIFY(!screen->drawerWanted());
        QVERIFY(!screen->drawerVisible());
        // The second click restores the wish for the drawer, but the rule for width and length
        // still applies: at 959 with one item it stays hidden.
        click(screen->topBar()->queueButton());
        QCOMPARE(screen->drawerVisible(), shown);
        QVERIFY(bound());
    }

    // Uses the bar alone, without a player. An empty queue shows no badge at all instead of a 0.
    void queueBadgeShowsTheLength()
    {
        LocalPlayerTopBar bar;
        bar.setItem(false, 0, true);
        QVERIFY(!bar.queueButton()->badge());
        bar.setItem(false, 1, true);
        QCOMPARE(bar.queueButton()->badge().value_or(-1), 1);
        QCOMPARE(bar.queueButton()->toolTip(), QStringLiteral("Play list"));
    }

    void drawerRowsPlayMoveAndGo()
    {
        const QString a = media(QStringLiteral("a.flac"));
        const QString b = media(QStringLiteral("b.mkv"));
        const QString c = media(QStringLiteral("c.flac"));
        QVERIFY(play({a, b, c, a}));
        openScreen();
        LocalPlayerQueueDrawer *drawer = screen->drawer();
        QVERIFY(drawer->isVisible());
        // The same path twice keeps two distinct identities.
        QCOMPARE(drawer->rowKeys(), (QStringList{"pq-" + a, "pq-" + b, "pq-" + c, "pq-" + a + "#2"}));
        // The line holds the place in the queue, counted from 1, and the kind: VIDEO for the mkv
        // file, the extension in capitals for audio.
        QCOMPARE(drawer->list()->item(1)->data(Qt::UserRole + 2).toString(), QStringLiteral("2 · VIDEO"));
        QCOMPARE(drawer->list()->item(2)->data(Qt::UserRole + 2).toString(), QStringLiteral("3 · FLAC"));
        // This role marks the row being played. It is checked again below, once the third row has
        // been clicked.
        QVERIFY(drawer->list()->item(0)->data(Qt::UserRole + 3).toBool());

        drawer->moveRow(0, 2); // a goes down to the third place
        f.settle();
        QStringList titles;
        for (const LocalMediaItem &i : f.local->queue())
            titles << i.title;
        QCOMPARE(titles, (QStringList{"b", "c", "a", "a"}));
        // The index follows the playing item, not the place: a was at 0 and is still the current
        // item at 2, so moving a row does not change what is playing.
        QCOMPARE(f.local->queueIndex(), 2);
        drawer->moveRow(1, 1); // in place: nothing
        // Takes the last row of b, c, a, a to the top, giving a, b, c, a. Titles cannot tell the
        // two copies of a apart; only the row keys can.
        drawer->moveRow(3, 0); // up to the top
        f.settle();
        titles.clear();
        for (const LocalMediaItem &i : f.local->queue())
            titles << i.title;
        QCOMPARE(titles, (QStringList{"a", "b", "c", "a"}));

        QListWidget *list = drawer->list();
        const QRect third = list->visualItemRect(list->item(2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
        // Playing from a click finishes later, so the test waits for the new title instead of
        // checking at once.
        QVERIFY(f.until([&] { return f.local->current() && f.local->current()->title == QLatin1String("c"); }));
        QVERIFY(drawer->list()->item(2)->data(Qt::UserRole + 3).toBool());
        const QRect first = list->visualItemRect(list->item(0));
        // The handle does not play the row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, first.center().y()));
        f.settle();
        QCOMPARE(f.local->current()->title, QStringLiteral("c"));
        // A click near the right edge removes the row. The first row is used while c plays, so the
        // removal does not touch the current item and the queue goes from four to three.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(list->viewport()->width() - 15, first.center().y()));
        QVERIFY(f.until([&] { return f.local->queue().size() == 3; }));
        QCOMPARE(drawer->list()->count(), 3);
        QVERIFY(bound());
    }

    void clearingTheQueueShowsNothingAndStays()
    {
        QVERIFY(play({media(QStringLiteral("a.flac")), media(QStringLiteral("b.flac"))}));
        openScreen();
        // Waits before clearing, because bound() compares with the path of the title and the
        // lookups for it should be over when the title goes away.
        QVERIFY(bound());
        click(screen->drawer()->clearButton());
        QVERIFY(f.until([&] { return !f.local->current(); }));
        f.settle();
        // The guarded pointer would be null if the screen had closed itself along with the queue.
        QVERIFY(screen);
        QCOMPARE(f.nav->currentPage(), screen.data());
        QVERIFY(screen->showsNothing());
        auto *text = screen->findChild<PlainLabel *>(QStringLiteral("localPlayerNothingText"));
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), f.locale->s().t(QStringLiteral("player.nothing")));
        // It re-labels in place on a language change.
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        f.settle();
        QCOMPARE(text->text(), AppStrings(QStringLiteral("fr")).t(QStringLiteral("player.nothing")));
        QCOMPARE(screen->topBar()->action(QStringLiteral("info"))->text(),
                 AppStrings(QStringLiteral("fr")).t(QStringLiteral("player.media_info")));
        // Casting with nothing playing says so.
        screen->openCast();
        QCOMPARE(f.snack(), QStringLiteral("Nothing is playing to cast"));
        // Leaving is up to the user: only the back button takes the page away.
        click(screen->findChild<ClmButton *>(QStringLiteral("localPlayerNothingBack")));
        f.settle(400);
        QVERIFY(f.nav->currentPage() != screen.data());
    }

    void lyricLinesFollowThePosition()
    {
        QVERIFY(play({media(QStringLiteral("song.flac"), "lrc", "[00:05.00]First line\n[00:09.50]Second line\n")}));
        openScreen();
        QVERIFY(bound());
        QVERIFY(enrichment->lyrics());
        QCOMPARE(screen->transport()->rightTime()->text().left(2), QStringLiteral("♪ "));
        // One millisecond before the first line there is none yet. At exactly 5000 the line is
        // shown, and the last line stays on after its time of 9500 has passed.
        Q_EMIT engine->positionChanged(4999);
        f.settle();
        QVERIFY(!screen->audioStage()->lyricLine());
        Q_EMIT engine->positionChanged(5000);
        f.settle();
        QCOMPARE(screen->audioStage()->lyricLine().value_or(QString()), QStringLiteral("First line"));
        QCOMPARE(screen->audioStage()->lyricLabel()->text(), QStringLiteral("First line"));
        Q_EMIT engine->positionChanged(12000);
        f.settle();
        QCOMPARE(screen->audioStage()->lyricLine().value_or(QString()), QStringLiteral("Second line"));
        // The scrolling box is for lyrics without times, so it stays hidden when the lines are
        // synced.
        QVERIFY(screen->audioStage()->plainLyricsBox()->isHidden());
    }

    // A lyrics file without time tags is treated as plain text. Both titles carry the same words,
    // so the difference comes only from the kind of media: the box shows for the audio file, and
    // the video shows neither the box nor a line.
    void plainLyricsScrollUnderAnAudioTitleOnly()
    {
        const QString tune = media(QStringLiteral("tune.flac"), "lrc", "Just words\nno times\n");
        const QString clip = media(QStringLiteral("clip.mp4"), "lrc", "Just words\nno times\n");
        QVERIFY(play({tune, clip}));
        openScreen();
        QVERIFY(bound());
        QScrollArea *box = screen->audioStage()->plainLyricsBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->height(), 120);
        QVERIFY(screen->audioStage()->plainLyrics()->text().contains(QStringLiteral("Just words")));
        QVERIFY(f.finish(f.local->skip()));
        f.settle();
        QVERIFY(bound());
        QVERIFY(screen->showsVideo());
        QVERIFY(!screen->videoLyricLine());
        QVERIFY(!box->isVisible());
    }

    void syncedLyricsShowUnderAVideo()
    {
        QVERIFY(play({media(QStringLiteral("clip.mp4"), "lrc", "[00:01.00]Sung\n")}));
        openScreen();
        QVERIFY(bound());
        // Half a second after the line's time of 1000 ms, the only line is the current one.
        Q_EMIT engine->positionChanged(1500);
        f.settle();
        QCOMPARE(screen->videoLyricLine().value_or(QString()), QStringLiteral("Sung"));
    }

    void menuEntries()
    {
        QVERIFY(play({media(QStringLiteral("clip.mp4"))}));
        openScreen();
        QVERIFY(bound());
        LocalPlayerTopBar *bar = screen->topBar();
        QCOMPARE(bar->menu()->actions().size(), 8); // four entries, a line, three switches
        bar->action(QStringLiteral("subs"))->trigger();
        // The message arrives after the lookup has been refused, so the test waits for any message
        // first and then compares its text.
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), LocalEnrichmentState::kNoSubtitleKeyMessage);

        QVERIFY(bar->action(QStringLiteral("gapless"))->isChecked());
        bar->action(QStringLiteral("gapless"))->trigger();
        f.settle();
        QVERIFY(!f.local->gapless());
        QVERIFY(!bar->action(QStringLiteral("gapless"))->isChecked());
        // Read first, since the switch starts from the player's setting; the test then expects the
        // opposite, "no" after on and "auto" after off.
        const bool hw = bar->action(QStringLiteral("hwdec"))->isChecked();
        bar->action(QStringLiteral("hwdec"))->trigger();
        f.settle();
        QCOMPARE(f.local->hwdec(), hw ? QStringLiteral("no") : QStringLiteral("auto"));

        bar->action(QStringLiteral("fullscreen"))->trigger();
        QVERIFY(f.nav->windowState() & Qt::WindowFullScreen);
        // In full screen, Escape only leaves full screen. The check of the current page below
        // shows that it does not close the screen as well.
        QTest::keyClick(screen, Qt::Key_Escape);
        QVERIFY(!(f.nav->windowState() & Qt::WindowFullScreen));
        QCOMPARE(f.nav->currentPage(), screen.data());
        // A double click on the video, and F11, toggle it as well.
        QTest::mouseDClick(screen->videoStage(), Qt::LeftButton);
        QVERIFY(f.nav->windowState() & Qt::WindowFullScreen);
        QTest::keyClick(screen, Qt::Key_F11);
        QVERIFY(!(f.nav->windowState() & Qt::WindowFullScreen));
    }

    void castHandsTheItemToTheHook()
    {
        QString castPath, castTitle;
        // The hook writes into local variables of this test, so it must not be called once the
        // test has returned; cleanup() removes it.
        LocalPlayerScreen::hooks().openCast = [&](QWidget *, QString path, QString title) {
            castPath = path;
            castTitle = title;
        };
        const QString path = media(QStringLiteral("a.flac"));
        QVERIFY(play({path}));
        openScreen();
        click(control(QStringLiteral("cast")));
        QCOMPARE(castPath, path);
        QCOMPARE(castTitle, QStringLiteral("a"));
        // The message for casting with nothing playing must not appear when there is an item to
        // hand over.
        QVERIFY(f.snack().isEmpty());
        QVERIFY(bound());
    }

    void playerErrorsShowInRed()
    {
        QVERIFY(play({media(QStringLiteral("a.flac"))}));
        openScreen();
        QVERIFY(screen->transport()->errorLabel()->isHidden());
        engine->failSubtitle = true;
        // The call succeeds although the engine throws: the player catches the exception and keeps
        // it in lastError(). The label joins the player's prefix, "Exception: " and the text
        // thrown by the engine.
        QVERIFY(f.finish(f.local->applySubtitleFile(dir + QStringLiteral("/missing.srt"))));
        f.settle();
        QVERIFY(f.local->lastError());
        QVERIFY(screen->transport()->errorLabel()->isVisible());
        QCOMPARE(screen->transport()->errorLabel()->text(), QStringLiteral("Subtitle: Exception: no such file"));
        QVERIFY(bound());
    }

    void worksWithoutLyricLookups()
    {
        // Replaces the scope by one holding only the language and the player, so the screen finds
        // no lookup state. The new scope must be made current again, as the old one no longer
        // exists. This has to happen before the screen opens.
        f.scope.reset();
        f.scope = std::make_unique<AppScope>();
        f.scope->provide<LocaleState>(f.locale.get());
        f.scope->provide<LocalPlayerState>(f.local.get());
        AppScope::setCurrent(f.scope.get());
        QVERIFY(play({media(QStringLiteral("a.flac"))}));
        openScreen();
        QVERIFY(screen);
        QCOMPARE(screen->audioStage()->title()->text(), QStringLiteral("a"));
        QVERIFY(screen->loadingBar()->isHidden());
        // The menu entry still exists without the lookups; triggering it must do no harm.
        screen->topBar()->action(QStringLiteral("lyrics"))->trigger();
        f.settle(300);
        // bound() cannot be used here, since the lookup state is not in the scope. The screen may
        // have no bound path, but if it has one it must be that of the current title.
        QVERIFY(!screen->boundPath() || *screen->boundPath() == f.local->current()->path);
    }

    void miniBarOpensTheScreen()
    {
        // Tells the mini player how to make the page, since openScreen() is not used in this test.
        // The function is set for all mini players, so cleanup() clears it again.
        MiniPlayer::localPlayerPage() = []() -> QWidget * { return new LocalPlayerScreen(); };
        auto *mini = new MiniPlayer(f.nav.get(), f.nav->currentPage());
        mini->setGeometry(0, 680, 1280, 106);
        QVERIFY(play({media(QStringLiteral("a.flac"))}));
        f.settle();
        QVERIFY(mini->localBar()->isVisible());
        // A tap on the bar and its queue button each open the screen.
        QTest::mouseClick(mini->localBar(), Qt::LeftButton, {}, QPoint(2, mini->localBar()->height() / 2));
        f.settle(400);
        // Taken from the navigator, because the mini player made the page itself. The cast also
        // checks the type: any other page gives null.
        screen = qobject_cast<LocalPlayerScreen *>(f.nav->currentPage());
        QVERIFY(screen);
        QVERIFY(bound());
        f.nav->pop();
        f.settle(400);
        QVERIFY(!qobject_cast<LocalPlayerScreen *>(f.nav->currentPage()));
        click(mini->findChild<ClmButton *>(QStringLiteral("localQueue")));
        f.settle(400);
        screen = qobject_cast<LocalPlayerScreen *>(f.nav->currentPage());
        QVERIFY(screen);
        QVERIFY(bound());
        // The bar's fallback picture is among the app's resources.
        QVERIFY(!QImage(QStringLiteral(":/assets/images/app_icon_128.png")).isNull());
        // Deleted while the navigator it was given still exists; cleanup() destroys that one
        // first.
        delete mini;
    }
};

// Generates the main function, which runs every private slot as a test. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(LocalPlayerScreenTest)
#include "test_local_player_screen.moc"
