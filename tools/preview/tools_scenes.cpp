#include "tools_scenes.h"

#include "media_fixtures.h"
#include "preview_support.h"

#include "domain/media/media_tools.h"
#include "platform/completer.h"
#include "platform/fire_and_forget.h"
#include "ui/local/media_result_opener.h"
#include "ui/local/media_tool_card.h"
#include "ui/local/media_tools_screen.h"
#include "ui/local/picture_viewer_screen.h"
#include "ui/shell/app_shell.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace ToolsScenes {
namespace {
using namespace PreviewSupport;


// A dozen generated pictures, a few in a subfolder.
QString pictureFolder()
{
    const QString dir = dataFolder(QStringLiteral("Preview pictures"));
    // Creates the outer folder and the subfolder in one call. Both must exist first, because
    // ffmpeg does not create folders for its output.
    QDir().mkpath(dir + QStringLiteral("/Trip"));
    struct Picture {
        const char *name;
        const char *source;
    };
    // A name is a path below the folder: seven lie at the top and four in "Trip". A source is a
    // description for ffmpeg's lavfi input, and the fixed seeds keep the gradients alike from run
    // to run.
    const Picture pictures[] = {
        {"Aurora.jpg", "gradients=s=960x640:c0=0x0b3d2e:c1=0x3fd98a:c2=0x14213d:seed=3"},
        {"Dusk over the bay.jpg", "gradients=s=960x640:c0=0xf29e4c:c1=0x5b2a86:c2=0x1b1b3a:seed=7"},
        {"Fractal.png", "mandelbrot=s=640x640:end_scale=0.3:start_scale=0.3"},
        {"Harbour.jpg", "gradients=s=960x640:c0=0x1d3557:c1=0x457b9d:c2=0xa8dadc:seed=11"},
        {"Lanterns.jpg", "gradients=s=640x960:c0=0xe63946:c1=0xf1c453:c2=0x2b2d42:seed=5"},
        {"Pattern.png", "testsrc2=s=800x600"},
        {"Sand.jpg", "gradients=s=960x640:c0=0xe9c46a:c1=0xf4a261:c2=0x8d5524:seed=2"},
        {"Trip/Cedar forest.jpg", "gradients=s=960x640:c0=0x283618:c1=0x606c38:c2=0xdda15e:seed=9"},
        {"Trip/Night train.jpg", "gradients=s=960x640:c0=0x03045e:c1=0x0077b6:c2=0x000000:seed=4"},
        {"Trip/Salt flats.jpg", "gradients=s=960x640:c0=0xcaf0f8:c1=0x90e0ef:c2=0xffffff:seed=6"},
        {"Trip/Sunrise.jpg", "gradients=s=960x640:c0=0xffb703:c1=0xfb8500:c2=0x023047:seed=8"},
    };
    for (const Picture &picture : pictures) {
        const QString path = dir + QLatin1Char('/') + QString::fromUtf8(picture.name);
        // Pictures from an earlier run are reused, so a changed source takes effect only after the
        // old file is deleted.
        if (QFile::exists(path))
            continue;
        // lavfi generates the image without an input file, and one frame makes it a still picture.
        // The file name's ending selects JPEG or PNG.
        const bool made = MediaFixtures::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                    QString::fromUtf8(picture.source), QStringLiteral("-frames:v"), QStringLiteral("1"),
                                                    QStringLiteral("-q:v"), QStringLiteral("3"), path});
        if (!made)
            throw StateError(QStringLiteral("ffmpeg could not make ") + path);
    }
    return dir;
}

// Opens a page by clicking the Profile entry with the given object name, then finds the page by
// its type T anywhere in the window. The result is a plain pointer that can be null, if the shell
// or the page went away during the last pause, so callers put it in a QPointer before they wait
// again.
template<typename T>
QCoro::Task<T *> openFromProfile(AppShell *shell, QString entry)
{
    co_await openTab(shell, AppShell::kProfileTab);
    QPointer<AppShell> guard(shell);
    {
        // A shell that has gone ends the wait early, and the check below then reports it.
        QCoro::Task<> check = require([guard, entry]() { return !guard || guard->currentScreen()->findChild<QAbstractButton *>(entry); }, 3000,
                                      QStringLiteral("the Profile tab shows no entry ") + entry);
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    guard->currentScreen()->findChild<QAbstractButton *>(entry)->click();
    {
        QCoro::Task<> check = require([guard]() { return !guard || guard->window()->findChild<T *>(); }, 3000,
                                      QStringLiteral("the page did not open from ") + entry);
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    co_await later(kSettleMs);
    co_return guard ? guard->window()->findChild<T *>() : nullptr;
}

QCoro::Task<> pictureScene(AppShell *shell, bool open)
{
    // Set before the page opens, because pickFolder() takes its answer from here.
    pickers().folder = pictureFolder();
    PictureViewerScreen *screen = co_await openFromProfile<PictureViewerScreen>(shell, QStringLiteral("pictureViewerEntry"));
    QPointer<PictureViewerScreen> guard(screen);
    {
        QCoro::Task<> picking = screen->pickFolder();
        co_await std::move(picking);
    }
    {
        // Both conditions are needed: before a scan starts the page is not scanning but has no
        // pictures, and during a scan it may already have some.
        QCoro::Task<> check = require([guard]() { return !guard || (!guard->isScanning() && !guard->pictures().isEmpty()); }, 10000,
                                      QStringLiteral("the picture folder was not scanned"));
        co_await std::move(check);
    }
    co_await later(kSettleMs); // thumbnails
    if (open && guard) {
        guard->openFullscreen(1);
        co_await later(kSettleMs);
    }
}
// The audio tool on a generated tone, to ".mp3": left running (busy) or
// finished on the local ffmpeg. The result is not opened.
QCoro::Task<> mediaToolsScene(AppShell *shell, bool busy)
{
    // An empty path is how the generator reports failure.
    const QString tone = MediaFixtures::tone(dataFolder(QStringLiteral("Preview tones")), QStringLiteral("Voice memo.wav"), 3);
    if (tone.isEmpty())
        throw StateError(QStringLiteral("ffmpeg could not make a tone"));
    pickers().files = {tone};
    // Both replacements ignore the path they are given and report success, so a finished
    // conversion opens nothing on the machine.
    MediaResultOpener::setOverride([](const QString &) { return true; }, [](const QString &) { return true; });
    if (busy) {
        // A conversion that never ends.
        MediaTools::instance().setProcessRunner([](QString program, QStringList arguments) -> QCoro::Task<MediaTools::ProcessResult> {
            // The version query still succeeds, so the tools can be probed and taken as present.
            // Without this answer the probe would hang like the conversion, and the page would not
            // reach the state awaited below.
            if (arguments == QStringList{QStringLiteral("-version")})
                co_return MediaTools::ProcessResult{true, 0, QString()};
            Q_UNUSED(program);
            // Nothing completes this object, so the await stays suspended and the page stays busy.
            // The return after it just gives the coroutine a result of the right type.
            Completer<> never;
            co_await never.future();
            co_return MediaTools::ProcessResult();
        });
    }
    MediaToolsScreen *screen = co_await openFromProfile<MediaToolsScreen>(shell, QStringLiteral("mediaToolsEntry"));
    QPointer<MediaToolsScreen> guard(screen);
    {
        // The card is clicked only after the probe, since the page knows by then whether the tools
        // are there.
        QCoro::Task<> check = require([guard]() { return !guard || guard->hasProbed(); }, 15000, QStringLiteral("the tools did not probe"));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the tools page went away"));
    guard->cards().at(0)->click();
    // Finds the ".mp3" row by its `option` property and not by its visible text. It searches
    // afresh at each call and gives null while the choice is not open or once the page has gone,
    // so it serves both the wait and the click.
    auto mp3 = [guard]() -> QAbstractButton * {
        if (!guard)
            return nullptr;
        for (auto *row : guard->window()->findChildren<QAbstractButton *>(QStringLiteral("choiceRow")))
            if (row->property("option").toString() == QLatin1String(".mp3"))
                return row;
        return nullptr;
    };
    {
        QCoro::Task<> check = require([mp3]() { return mp3() != nullptr; }, 3000, QStringLiteral("the target choice did not open"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
    // Looked up again, because the row may have been replaced or closed during the pause.
    if (QAbstractButton *row = mp3())
        row->click();
    {
        // The two scenes end in different states: the busy one as soon as the page reports work,
        // the other when the status text contains "Done", which needs the real conversion to
        // finish.
        QCoro::Task<> check = require([guard, busy]() { return !guard || (busy ? guard->isBusy() : guard->statusText().contains(QStringLiteral("Done"))); },
                                      15000, QStringLiteral("the conversion did not reach its state"));
        co_await std::move(check);
    }
    co_await later(kSettleMs);
}
} // namespace

QStringList names()
{
    return {QStringLiteral("picture-viewer"), QStringLiteral("picture-open"), QStringLiteral("media-tools-busy"), QStringLiteral("media-tools")};
}

// A name other than the two picture scenes leads to the media tools, and just "media-tools-busy"
// installs the conversion that does not end.
QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("picture-viewer") || scene == QLatin1String("picture-open"))
        co_await pictureScene(shell, scene == QLatin1String("picture-open"));
    else
        co_await mediaToolsScene(shell, scene == QLatin1String("media-tools-busy"));
}

} // namespace ToolsScenes
