// The media info sheet over the real local player (libmpv, null audio and
// video output) with a generated file of two audio streams and a subtitle
// stream: the report's values, the track pickers, switching the audio track
// through a picker, copying, re-labelling and closing.
#include "domain/playback/mpv_media_engine.h"
#include "manual_scheduler.h"
#include "media_fixtures.h"
#include "platform/app_scope.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/local/media_info_report.h"
#include "ui/local/media_info_sheet.h"
#include "ui/local/media_info_sheet_view.h"
#include "ui/local/media_track_picker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {
// Real libmpv on a loaded machine can take seconds to open or switch a
// track; the conditions waited for are exact, only the patience grows.
constexpr int kMpvWaitMs = 30000;
// Placeholder the report uses for a value it does not know. "Complete name" is the exception: it
// stays an empty string on an empty player.
const QString kDash = QStringLiteral("\u2014");

// Reads the rows in display order, so comparing the result with a literal list checks count, order
// and text in one go.
QStringList entries(const QComboBox *picker)
{
    QStringList out;
    for (int i = 0; i < picker->count(); ++i)
        out.append(picker->itemText(i));
    return out;
}
} // namespace

// Each test gets fresh objects from init(), and cleanup() takes them down in a fixed order. Just
// the `media` folder is set once and shared by the tests.
class LocalPlayerScreenInfoTest : public QObject {
    Q_OBJECT

    QString media;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<LocalPlayerState> player;
    std::unique_ptr<LocaleState> locale;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<Navigator> nav;
    // The running coroutine of the open sheet. It finishes when the sheet closes, so a test waits
    // on it to prove a close worked, and it has to be kept alive while the sheet is up.
    std::unique_ptr<TaskRunner<void>> shown;

    template<typename T>
    bool finish(QCoro::Task<T> task)
    {
        // The outcome is read only after wait() has returned true; on a timeout the && stops
        // before it. A task that ends with an error also counts as false.
        TaskRunner<T> run(std::move(task));
        return run.wait(kMpvWaitMs) && !run.outcome().error;
    }

    // Starts the sheet on the current page and parks its task in `shown`, since awaiting it here
    // would block until the sheet is closed. Returns null both when no view is found and when it
    // does not become visible within five seconds, so one QVERIFY in the caller covers both.
    MediaInfoSheetView *openSheet()
    {
        shown = std::make_unique<TaskRunner<void>>(showLocalMediaInfoSheet(nav->currentPage()));
        QCoreApplication::processEvents();
        auto *view = nav->findChild<MediaInfoSheetView *>();
        if (view && !QTest::qWaitFor([view]() { return view->isVisible(); }, 5000))
            return nullptr;
        return view;
    }

    QString value(MediaInfoSheetView *view, int section, const QString &label)
    {
        // A missing row gives a marker text naming the label, so a failing comparison says which
        // row is absent and no null label is dereferenced.
        QLabel *shownValue = view->valueLabel(section, label);
        return shownValue ? shownValue->text() : QStringLiteral("<no row %1>").arg(label);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip raised in initTestCase() skips every test of the class, including the one with
        // the empty player that opens no media file.
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed for the media fixtures");
        media = qEnvironmentVariable("CLM_TEST_DATA", QDir::tempPath()) + QStringLiteral("/media_info_sheet");
    }

    void init()
    {
        // Made first and dropped last in cleanup(), so the player, the locale and the widgets all
        // live inside the test environment.
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        player = std::make_unique<LocalPlayerState>();
        // The factory has to be in place before a test plays something. The null audio and video
        // outputs let mpv decode and report streams without a sound device or a window of its own.
        player->setEngineFactory([]() { return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{{"ao", "null"}, {"vo", "null"}}); });
        // The first callback yields no value for whatever it is asked, the second names English as
        // the language. The English labels expected below therefore do not depend on the machine's
        // locale.
        locale = std::make_unique<LocaleState>(DeviceLocale{[](const QString &) { return std::optional<QString>(); },
                                                            []() { return QStringLiteral("en"); }});
        scope = std::make_unique<AppScope>();
        // The scope is handed raw pointers while the unique_ptr members keep ownership, so
        // cleanup() must drop the scope before the player and the locale.
        scope->provide<LocalPlayerState>(player.get());
        scope->provide<LocaleState>(locale.get());
        AppScope::setCurrent(scope.get());

        ModalOverlay::setAnimationsEnabled(false);
        nav = std::make_unique<Navigator>();
        nav->setAnimationsEnabled(false);
        // The height matters: the sheet test expects the panel to take 86 percent of it, int(600 *
        // 0.86) = 516 pixels.
        nav->resize(900, 600);
        nav->setHome(new QWidget());
        nav->show();
    }

    void cleanup()
    {
        // The window goes first, taking the sheet's widgets with it while the state objects they
        // show still exist; the sheet's task follows.
        nav.reset();
        shown.reset();
        // Objects handed to deleteLater() wait for a DeferredDelete event. Sending these events
        // here destroys them while the scope is still current, not after it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The current scope is cleared before the object is destroyed, otherwise the static
        // pointer would outlive it.
        AppScope::setCurrent(nullptr);
        scope.reset();
        player.reset();
        locale.reset();
        clock.reset();
        env.reset();
    }

    // Before anything is opened: every label, "—" values, 00:00, pickers with "Off" only.
    void emptyPlayerShowsPlaceholders()
    {
        MediaInfoSheetView *view = openSheet();
        QVERIFY(view);
        BottomSheet *sheet = BottomSheet::of(view);
        QVERIFY(sheet);
        QCOMPARE(sheet->panel()->height(), int(600 * 0.86));
        QVERIFY(!sheet->closeButton()->isVisible()); // the header's close button stands in

        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Media info"));
        QCOMPARE(view->sectionTitle(0), QStringLiteral("General"));
        QCOMPARE(view->sectionTitle(3), QStringLiteral("Subtitles")); // the localised title of the Text section
        QCOMPARE(value(view, 0, "Complete name"), QString());
        QCOMPARE(value(view, 0, "File name"), kDash);
        QCOMPARE(value(view, 0, "Duration"), QStringLiteral("00:00"));
        QCOMPARE(value(view, 1, "Width \u00d7 Height"), kDash);
        QCOMPARE(value(view, 2, "Sample rate"), kDash);
        QCOMPARE(value(view, 3, "External"), QStringLiteral("Embedded / none"));
        for (MediaTrackPicker *picker : {view->videoPicker(), view->audioPicker(), view->subtitlePicker()}) {
            QCOMPARE(entries(picker), QStringList{"Off"});
            QCOMPARE(picker->currentText(), QStringLiteral("Off"));
        }
        QCOMPARE(view->videoPicker()->label(), QStringLiteral("Video track"));
        QCOMPARE(view->subtitlePicker()->label(), QStringLiteral("Subtitle track"));
        QCOMPARE(view->findChild<QLabel *>("mediaInfoFooter")->text(), MediaInfoReport::footerNote());

        // Copy: the report of the empty player, then the note.
        view->copyButton()->click();
        const QString copied = Clipboard::text();
        // The expected text is built from the same inputs an empty player has, no item and an
        // empty info, so this checks that the button copies the report and not some other
        // rendering of the sheet.
        QCOMPARE(copied, MediaInfoReport::copyText(MediaInfoReport::sections(std::nullopt, LocalMediaInfo::empty())));
        // The heading is matched with the blank line before it, and the last row of the last
        // section must end the text with a newline.
        QVERIFY(copied.contains(QStringLiteral("\n\nVideo\n")) && copied.endsWith(QStringLiteral("External: Embedded / none\n")));
        SnackBarHost *snack = SnackBarHost::of(nav.get());
        QVERIFY(snack->isShowing());
        QCOMPARE(snack->currentText(), QStringLiteral("Media info copied"));

        // Escape with the focus in a picker closes the sheet.
        view->audioPicker()->setFocus();
        // The case under test is Escape arriving while a picker owns the focus, so the focus has
        // to be real before the key is sent.
        QTRY_VERIFY(view->audioPicker()->hasFocus());
        QTest::keyClick(view->audioPicker(), Qt::Key_Escape);
        QVERIFY(shown->wait(5000));
    }

    // A generated file with two audio streams and one subtitle stream.
    void followsTheEngineAndSwitchesTracks()
    {
        // An empty path means the fixture could not be generated.
        const QString path = MediaFixtures::multiTrackVideo(media, QStringLiteral("multi.mkv"));
        QVERIFY(!path.isEmpty());
        QVERIFY(finish(player->playFiles({LocalMediaItem::fromPath(path)})));
        QVERIFY(!player->lastError());
        // The file has two audio streams, yet the list holds four entries because pseudo tracks
        // are counted too. The picker below shows three rows: "Off" and the two streams.
        QTRY_VERIFY_WITH_TIMEOUT(player->tracks().audio.size() == 4 && player->track().audio.id == "1", kMpvWaitMs);

        MediaInfoSheetView *view = openSheet();
        QVERIFY(view);
        // Track details can arrive from the engine after the sheet is open, so the rows are polled
        // until title, language, codec and id are all there.
        QTRY_COMPARE_WITH_TIMEOUT(entries(view->audioPicker()),
                                  (QStringList{"Off", "eng \u00b7 vorbis \u00b7 #1", "Commentary \u00b7 fre \u00b7 vorbis \u00b7 #2"}),
                                  kMpvWaitMs);
        QCOMPARE(entries(view->subtitlePicker()), (QStringList{"Off", "eng \u00b7 subrip \u00b7 #1"}));
        QCOMPARE(entries(view->videoPicker()), (QStringList{"Off", "mpeg4 \u00b7 #1"}));
        QCOMPARE(view->audioPicker()->currentText(), QStringLiteral("eng \u00b7 vorbis \u00b7 #1"));
        QCOMPARE(view->videoPicker()->currentText(), QStringLiteral("mpeg4 \u00b7 #1"));

        QCOMPARE(value(view, 0, "Complete name"), path);
        QCOMPARE(value(view, 0, "File name"), QStringLiteral("multi.mkv"));
        QCOMPARE(value(view, 0, "Format / ext"), QStringLiteral("MKV"));
        // Polled as well, since the duration is a value the engine reports on its own schedule.
        QTRY_COMPARE_WITH_TIMEOUT(value(view, 0, "Duration"), QStringLiteral("00:03"), kMpvWaitMs);
        QCOMPARE(value(view, 1, "Format"), QStringLiteral("mpeg4"));
        QCOMPARE(value(view, 1, "Codec ID"), QStringLiteral("mpeg4"));
        QCOMPARE(value(view, 1, "Width \u00d7 Height"), QStringLiteral("160 \u00d7 120"));
        QCOMPARE(value(view, 1, "Frame rate"), QStringLiteral("10.000 FPS"));
        QCOMPARE(value(view, 1, "Title"), kDash);
        QCOMPARE(value(view, 2, "Format"), QStringLiteral("vorbis"));
        QCOMPARE(value(view, 2, "Sample rate"), QStringLiteral("44.1 kHz"));
        QCOMPARE(value(view, 2, "Language"), QStringLiteral("eng"));
        QCOMPARE(value(view, 2, "Title"), kDash);
        // Whether the engine turns on the subtitle stream by itself is left open. The dash is
        // expected only while a pseudo track such as "off" is the selected one.
        if (player->track().subtitle.isPseudo())
            QCOMPARE(value(view, 3, "Format"), kDash);

        // The copy equals what the sheet shows.
        view->copyButton()->click();
        QCOMPARE(Clipboard::text(), view->reportText());
        // The newline before the label and the one after the path pin a whole line, so a truncated
        // or prefixed path would not match.
        QVERIFY(Clipboard::text().contains(QStringLiteral("\nComplete name: ") + path + QLatin1Char('\n')));
        QVERIFY(Clipboard::text().contains(QStringLiteral("\nSample rate: 44.1 kHz\n")));

        // Scrolled down, the keyboard switches the audio track through the
        // picker; the engine's notification updates the same widgets in place.
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        // Without overflow the scroll position would be zero before and after, and the later check
        // that it is kept would prove nothing.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        // The pointer is kept on purpose: further down the same label object must carry the new
        // rate.
        QLabel *rate = view->valueLabel(2, QStringLiteral("Sample rate"));
        view->audioPicker()->setFocus();
        QTRY_VERIFY(view->audioPicker()->hasFocus());
        // Down on a closed combo box moves one row, here from row 1 (stream 1) to row 2 (stream
        // 2).
        QTest::keyClick(view->audioPicker(), Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(player->track().audio.id, QStringLiteral("2"), kMpvWaitMs);
        // The fixture's streams differ in sample rate, 44.1 against 48 kHz, so this text can
        // change only if the rows follow the newly selected stream.
        QTRY_COMPARE_WITH_TIMEOUT(rate->text(), QStringLiteral("48 kHz"), kMpvWaitMs);
        QCOMPARE(view->audioPicker()->currentText(), QStringLiteral("Commentary \u00b7 fre \u00b7 vorbis \u00b7 #2"));
        QCOMPARE(value(view, 2, "Language"), QStringLiteral("fre"));
        QCOMPARE(value(view, 2, "Title"), QStringLiteral("Commentary"));
        // Same label object and, next, same scroll position: a sheet that rebuilt its rows on each
        // notification would fail one or the other.
        QCOMPARE(view->valueLabel(2, QStringLiteral("Sample rate")), rate);
        QCOMPARE(bar->value(), scrolled);

        // Turning the subtitles on through their picker fills the Text section.
        view->subtitlePicker()->setFocus();
        // Works from either starting point: from "Off" the key moves to the single stream, and if
        // that stream is already selected there is no further row to move to.
        QTest::keyClick(view->subtitlePicker(), Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(player->track().subtitle.id, QStringLiteral("1"), kMpvWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(value(view, 3, "Format"), QStringLiteral("subrip"), kMpvWaitMs);
        QCOMPARE(value(view, 3, "Language"), QStringLiteral("eng"));
        // A selected stream from inside the file still reads "Embedded / none"; the row changes
        // only for an external subtitle.
        QCOMPARE(value(view, 3, "External"), QStringLiteral("Embedded / none"));

        // Another language re-labels in place; the copied headings stay English.
        QVERIFY(finish(locale->setCode(QStringLiteral("fr"))));
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Infos sur le m\u00e9dia"));
        QCOMPARE(view->sectionTitle(0), QStringLiteral("G\u00e9n\u00e9ral"));
        // Still the same view object, so the language change renamed the labels without replacing
        // the sheet.
        QCOMPARE(nav->findChild<MediaInfoSheetView *>(), view);
        QVERIFY(view->reportText().contains(QStringLiteral("\nGeneral\n")));

        // The header's close button closes the sheet.
        view->closeButton()->click();
        QVERIFY(shown->wait(5000));
    }
};

// Starts a QApplication, which the widgets need.
QTEST_MAIN(LocalPlayerScreenInfoTest)
#include "test_local_player_screen_info.moc"
