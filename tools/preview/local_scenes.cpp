/*
 * Generates a folder of tagged songs, a video, lyrics and subtitles with ffmpeg, and shows the
 * local library and player on it. enter installs a silent playback engine, opens the local tab and
 * then goes as far as the scene needs: nothing more, a held scan, a scanned folder, or playback
 * with the player screen open. The library finds the files by scanning, and the player gets its
 * queue from the scanned items. Several scenes rely on timing, so the lengths, the lyric and
 * subtitle times and the positions waited for have to fit together.
 */
#include "local_scenes.h"

#include "media_fixtures.h"
#include "preview_support.h"

#include "domain/local/local_file_access.h"
#include "domain/local/local_media_item.h"
#include "domain/local/local_library_scan.h"
#include "domain/playback/mpv_media_engine.h"
#include "platform/fire_and_forget.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "ui/kit/navigator.h"
#include "ui/local/local_player_screen.h"
#include "ui/local/media_info_sheet.h"
#include "ui/shell/app_shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QStandardPaths>

#include <memory>

namespace LocalScenes {
namespace {
using namespace PreviewSupport;

// One generated song: the file name inside the folder, the two tags, and the pitch of its tone.
// The strings are read as UTF-8.
struct Song {
    const char *file;
    const char *title;
    const char *artist;
    int frequency;
};

// Long enough that the player's slider and the lyrics have room.
constexpr double kSongSeconds = 95;
// Equal to the end of the last subtitle cue, 00:00:24, so a change to one calls for a change to
// the other.
constexpr double kVideoSeconds = 24;
// The subtitle path in mediaFolder repeats this name without its extension, so the two have to be
// renamed together.
const char *const kVideoName = "Harbour Lights.mp4";

const Song kSongs[] = {
    {"01 Morning Tide.flac", "Morning Tide", "Lena Ostrova", 392},
    {"02 Paper Lanterns.mp3", "Paper Lanterns", "Kai Mercer", 440},
    {"03 Salt and Cedar.ogg", "Salt and Cedar", "Lena Ostrova", 330},
    {"04 Night Bus Home.mp3", "Night Bus Home", "The Quiet Hours", 294},
    {"05 Glasshouse.m4a", "Glasshouse", "Mira Sol", 523},
    {"06 Low Orbit.opus", "Low Orbit", "Kai Mercer", 262},
    {"07 Field Notes.flac", "Field Notes", "The Quiet Hours", 349},
};

// A line starts every four seconds. The audio scene depends on this: it seeks to 5000 ms, which
// falls in the second line, shown from 4 to 8 seconds.
const char *const kLyrics = "[00:00.00]Grey light on the water\n"
                            "[00:04.00]Boats still asleep in the bay\n"
                            "[00:08.00]I count the gulls as they rise\n"
                            "[00:12.00]And let the morning take the day\n"
                            "[00:16.00]Morning tide, carry me out\n"
                            "[00:20.00]Past the harbour wall\n";

// The second cue runs from 6.5 to 12 seconds, so the video scenes' wait for 7000 ms ends inside
// it.
const char *const kSubtitles = "1\n00:00:00,500 --> 00:00:06,000\nThe lights come on one by one.\n\n"
                               "2\n00:00:06,500 --> 00:00:12,000\nEvery boat finds its way home.\n\n"
                               "3\n00:00:12,500 --> 00:00:24,000\nEven in the fog.\n";

// An existing file is left untouched, so a changed text shows up only after the old file is
// deleted. A file that cannot be opened is skipped without an error.
void writeText(const QString &path, const char *text)
{
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(text);
}

// The generated folder, made once per data folder.
QString mediaFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Preview media");
    QDir().mkpath(dir);
    for (const Song &song : kSongs) {
        MediaFixtures::Tone tone;
        tone.seconds = kSongSeconds;
        tone.frequency = song.frequency;
        tone.title = QString::fromUtf8(song.title);
        tone.artist = QString::fromUtf8(song.artist);
        tone.album = QStringLiteral("Preview");
        // An empty result means that the file could not be made, and the scene stops there instead
        // of showing a library with gaps.
        if (MediaFixtures::tone(dir, QString::fromUtf8(song.file), tone).isEmpty())
            throw StateError(QStringLiteral("ffmpeg could not make ") + QString::fromUtf8(song.file));
    }
    // A file without tags shows its file name and no artist.
    if (MediaFixtures::tone(dir, QStringLiteral("voice memo 0412.wav"), 12).isEmpty())
        throw StateError(QStringLiteral("ffmpeg could not make a WAV file"));
    writeText(dir + QStringLiteral("/01 Morning Tide.lrc"), kLyrics);

    const QString video = dir + QLatin1Char('/') + QString::fromUtf8(kVideoName);
    // Only the file's existence is tested, so changed ffmpeg arguments take effect only after the
    // old video is removed.
    if (!QFile::exists(video)) {
        const QString seconds = QString::number(kVideoSeconds);
        // Input 0 is a moving gradient, inputs 1 and 2 are tones of 330 and 220 Hz. The maps turn
        // them into one picture and two audio tracks, and the metadata names those tracks, counted
        // from 0 among the audio streams, so the player has a real choice of tracks. At 25 frames
        // a second, 24 seconds make 600 frames.
        const bool made = MediaFixtures::runFfmpeg({
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("gradients=s=960x540:r=25:speed=0.03:d=") + seconds,
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=330:d=") + seconds,
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=220:d=") + seconds,
            QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
            QStringLiteral("-map"), QStringLiteral("2:a"),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("128k"),
            QStringLiteral("-metadata"), QStringLiteral("title=Harbour Lights"),
            QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
            QStringLiteral("-metadata:s:a:0"), QStringLiteral("title=Stereo"),
            QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=jpn"),
            QStringLiteral("-metadata:s:a:1"), QStringLiteral("title=Commentary"),
            QStringLiteral("-shortest"), video});
        if (!made)
            throw StateError(QStringLiteral("ffmpeg could not make the video"));
    }
    writeText(dir + QStringLiteral("/Harbour Lights.srt"), kSubtitles);
    return dir;
}

// libmpv without audio output; the video goes to the player screen's view.
void useSilentEngine(LocalPlayerState *player)
{
    player->setEngineFactory([]() -> std::unique_ptr<LocalMediaEngine> {
        // mpv's null audio output drops the sound but still keeps time, so positions advance as in
        // normal playback.
        return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{{QStringLiteral("ao"), QStringLiteral("null")}});
    });
}

// Holds every scan on its worker until the app quits.
void holdScans()
{
    // The semaphore starts empty, so a worker that reaches the hook blocks in acquire. Its own
    // release then passes the single permit on, so one release at quit frees any number of held
    // workers in turn. It is allocated and not deleted, so that a worker still in the hook during
    // shutdown does not use a destroyed object.
    static auto *held = new QSemaphore(0);
    LocalLibraryScan::setFinishHook([]() { held->acquire(); held->release(); });
    // Without this release the held workers would stay blocked while the application shuts down.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, []() { held->release(); });
}

QCoro::Task<> addFolder(LocalLibraryState *library, QString dir)
{
    QCoro::Task<> adding = library->addRoot(dir);
    co_await std::move(adding);
    QPointer<LocalLibraryState> guard(library);
    // Waits for the scan to end with at least one item; a scan that finds nothing runs into the
    // limit. If the library is destroyed, the wait ends without an error.
    QCoro::Task<> check = require([guard]() { return !guard || (!guard->scanning() && !guard->items().isEmpty()); }, 15000,
                                  QStringLiteral("the generated folder was not scanned"));
    co_await std::move(check);
}

QList<LocalMediaItem> audioItems(const LocalLibraryState *library)
{
    QList<LocalMediaItem> items;
    for (const LocalMediaItem &item : library->items())
        if (isLocalAudioPath(item.path)) // not the lyrics and subtitle files the scan lists too
            items.append(item);
    return items;
}

std::optional<LocalMediaItem> videoItem(const LocalLibraryState *library)
{
    // Takes the first video in the library's order, or nothing if there is none.
    for (const LocalMediaItem &item : library->items())
        if (item.isVideo)
            return item;
    return std::nullopt;
}

QCoro::Task<> untilPlayingAt(LocalPlayerState *player, qint64 positionMs)
{
    QPointer<LocalPlayerState> guard(player);
    // Needs both running playback and the position, so a player paused beyond the mark does not
    // count. A destroyed player ends the wait and is not reported as an error.
    QCoro::Task<bool> waiting = waitFor([guard, positionMs]() { return !guard || (guard->playing() && guard->positionMs() >= positionMs); },
                                        15000);
    // The message carries the player's state to explain the failure, for example "(paused, at 0
    // ms)", with the last error added if there is one.
    if (!co_await std::move(waiting) && guard)
        throw StateError(QStringLiteral("the local player did not play (%1, at %2 ms%3)")
                             .arg(guard->playing() ? QStringLiteral("playing") : QStringLiteral("paused"))
                             .arg(guard->positionMs())
                             .arg(guard->lastError() ? QStringLiteral(", ") + *guard->lastError() : QString()));
}

QCoro::Task<LocalPlayerScreen *> openPlayer(AppShell *shell)
{
    LocalPlayerScreen::open(shell->navigator());
    QPointer<AppShell> guard(shell);
    // The new screen is found by searching the shell's window, and polling allows for it appearing
    // a little later than the open call.
    QCoro::Task<> check = require([guard]() { return !guard || guard->window()->findChild<LocalPlayerScreen *>(); }, 3000,
                                  QStringLiteral("the local player screen did not open"));
    co_await std::move(check);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    co_return guard->window()->findChild<LocalPlayerScreen *>();
}
} // namespace

QStringList names()
{
    return {QStringLiteral("local-empty"),        QStringLiteral("local-scanning"),     QStringLiteral("local-full"),
            QStringLiteral("local-player-audio"), QStringLiteral("local-player-video"), QStringLiteral("local-info")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    auto *library = scoped<LocalLibraryState>();
    auto *player = scoped<LocalPlayerState>();
    // Set before any branch starts playback, so the engine made for it is already the silent one.
    useSilentEngine(player);
    QPointer<AppShell> guard(shell);
    co_await openTab(shell, AppShell::kLocalTab);
    if (scene == QLatin1String("local-empty"))
        co_return;

    const QString dir = mediaFolder();
    if (scene == QLatin1String("local-scanning")) {
        // The hook has to be in place before the folder is added, or a quick scan could end before
        // it is seen running. addRoot is not awaited, because waiting on a scan that is being held
        // could keep the scene from finishing.
        holdScans();
        fireAndForget(library->addRoot(dir));
        QCoro::Task<> check = require([library]() { return library->scanning(); }, 5000, QStringLiteral("no scan started"));
        co_await std::move(check);
        co_return;
    }

    co_await addFolder(library, dir);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    if (scene == QLatin1String("local-full")) {
        // One audio item plays on the page itself.
        const QList<LocalMediaItem> songs = audioItems(library);
        // The second audio item; value(1) gives a default item instead of failing when there are
        // fewer than two.
        QCoro::Task<> playing = player->playFiles({songs.value(1)});
        co_await std::move(playing);
        co_await untilPlayingAt(player, 500);
        co_return;
    }

    if (scene == QLatin1String("local-player-audio")) {
        QCoro::Task<> playing = player->playFiles(audioItems(library));
        co_await std::move(playing);
        // Playback has to be under way before the seek. Waiting for 5200 ms afterwards shows that
        // it went on from 5000 ms, and only then is the player screen opened.
        co_await untilPlayingAt(player, 200);
        // Into the second lyric line.
        QCoro::Task<> seeking = player->seekTo(5000);
        co_await std::move(seeking);
        co_await untilPlayingAt(player, 5200);
        co_await openPlayer(guard);
        co_return;
    }

    // The video, then the songs, so the queue shows beside it.
    const std::optional<LocalMediaItem> video = videoItem(library);
    if (!video)
        throw StateError(QStringLiteral("the scan found no video"));
    QList<LocalMediaItem> queue{*video};
    // At most three songs follow the video, which makes a queue of up to four entries; mid copes
    // with a shorter list.
    queue += audioItems(library).mid(0, 3);
    QCoro::Task<> playing = player->playFiles(queue);
    co_await std::move(playing);
    // Opened before the wait for the position, unlike in the audio scene, because the picture is
    // drawn in this screen's view.
    LocalPlayerScreen *screen = co_await openPlayer(guard);
    QPointer<LocalPlayerScreen> screenGuard(screen);
    // Into the second subtitle.
    co_await untilPlayingAt(player, 7000);
    // The screen may have closed during the wait, in which case no sheet is opened. For the plain
    // video scene the work is already done here.
    if (scene == QLatin1String("local-info") && screenGuard) {
        fireAndForget(showLocalMediaInfoSheet(screenGuard));
        co_await later(kSettleMs);
    }
}

} // namespace LocalScenes
