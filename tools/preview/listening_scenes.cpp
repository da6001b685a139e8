/*
 * Opens one of the listening pages over the shell and brings it into a state worth a picture. Each
 * scene is a coroutine of its own that enter picks by name: it prepares playback, preferences or
 * sign-in as needed, pushes a new page on the shell's navigator and then drives the page or the
 * scoped state behind it. Pages and shell are held in QPointer and tested after waits, because
 * they can be closed while a coroutine is suspended. A state that is not reached ends the scene
 * with StateError.
 */
#include "listening_scenes.h"

#include "preview_support.h"

#include "domain/api/api_client.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/audio_effects_state.h"
#include "state/bluetooth_audio_state.h"
#include "state/eco_state.h"
#include "state/player_state.h"
#include "state/sleep_wake_state.h"
#include "ui/kit/navigator.h"
#include "ui/listening/audio_effects_screen.h"
#include "ui/listening/car_mode_screen.h"
#include "ui/listening/eco_screen.h"
#include "ui/listening/focus_timer_screen.h"
#include "ui/listening/listening_calibrate_screen.h"
#include "ui/listening/karaoke_stem_screen.h"
#include "ui/listening/sleep_wake_screen.h"
#include "ui/player/play_tracks.h"
#include "ui/shell/app_shell.h"

#include <QPointer>

namespace ListeningScenes {
namespace {
using namespace PreviewSupport;

// Plays the backend's tracks, then shows the karaoke page with the playing
// track's stems made and a score running.
QCoro::Task<> enterKaraoke(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    PlayerState *player = scoped<PlayerState>();
    const JsonList maps = co_await backendTrackMaps();
    // Playback comes first because the stems are requested for the id of the track that is
    // playing.
    QCoro::Task<> playing = player->playQueue(playableTracksFromMaps(maps), QStringLiteral("Preview"));
    co_await std::move(playing);
    if (!guard || !player->nowPlaying())
        throw StateError(QStringLiteral("nothing plays"));
    const qint64 id = player->nowPlaying()->track.id;
    QPointer<KaraokeStemScreen> screen(new KaraokeStemScreen());
    // The push is started without awaiting it, so this coroutine can go on to work on the page
    // whatever the push itself waits for. The other scenes here do the same.
    fireAndForget(guard->navigator()->push(screen));
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the karaoke page closed"));
    // The job moves on with each look at the stems; look until they are made.
    co_await screen->enqueueStems(id);
    // Each refresh is awaited before the status is read again, with six as the upper limit. The
    // loop also stops when the page is gone, so the check below has to cover both outcomes.
    for (int i = 0; i < 6 && screen && screen->status() != QLatin1String("ready"); ++i) {
        QCoro::Task<> refreshing = screen->refreshRemoteStems(id);
        co_await std::move(refreshing);
    }
    if (!screen || screen->status() != QLatin1String("ready"))
        throw StateError(QStringLiteral("the stems did not become ready"));
    screen->startScore();
    // Twice the usual pause, which leaves the score some time to run before the scene ends.
    co_await later(2 * kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the karaoke page closed"));
}

// The sleep and wake page while a 30 minute sleep timer runs, with the
// backend's playlists loaded and the first one chosen for the alarm.
QCoro::Task<> sleepWake(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    const JsonList maps = co_await backendTrackMaps();
    PlayerState *player = scoped<PlayerState>();
    QCoro::Task<> playing = player->playQueue(playableTracksFromMaps(maps), QStringLiteral("Preview"));
    co_await std::move(playing);
    // The timer takes milliseconds: 30 * 60 * 1000 = 1800000, which is 30 minutes. It is started
    // only once the queue has been handed to the player.
    player->startSleepTimer(30 * 60 * 1000);
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<SleepWakeScreen> screen(new SleepWakeScreen());
    fireAndForget(guard->navigator()->push(screen));
    {
        // Waits for loading to end and for at least one playlist, which is what makes the call to
        // first() below valid. An empty list keeps the wait going to its limit. A closed page ends
        // it at once and is reported just after.
        QCoro::Task<> check = require([screen]() { return !screen || (!screen->loading() && !screen->playlists().isEmpty()); },
                                      5000, QStringLiteral("the playlists did not load"));
        co_await std::move(check);
    }
    if (!screen)
        throw StateError(QStringLiteral("the page closed"));
    const JsonMap first = screen->playlists().first().toMap();
    SleepWakeState::AlarmOptions options;
    options.playlistId = first.value(QStringLiteral("id")).toInteger();
    options.playlistTitle = first.value(QStringLiteral("title")).toString();
    // Switches the alarm on for 6:45 with the options filled from the first playlist.
    QCoro::Task<> setting = scoped<SleepWakeState>()->setAlarm(true, 6, 45, options);
    co_await std::move(setting);
    co_await later(2 * kSettleMs);
}

// The focus timer running, some way into its focus phase.
QCoro::Task<> focusTimer(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    QPointer<FocusTimerScreen> screen(new FocusTimerScreen());
    fireAndForget(guard->navigator()->push(screen));
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the page closed"));
    // The timer has to be started before it is ticked. Calling tick 437 times by hand moves it on
    // without real time passing, and as the loop never suspends, the one check of the screen above
    // covers all the calls.
    screen->start();
    for (int i = 0; i < 437; ++i)
        screen->tick();
    co_await later(kSettleMs);
}

// Car mode over the shell: two remembered vehicles, and the butler asked for
// an energetic mix, which plays the backend's tracks and shows its reply.
QCoro::Task<> enterCarMode(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    // The vehicles are written only while the scope has not created BluetoothAudioState yet, so
    // the list is already stored when that state comes into being. Without a current scope nothing
    // is written.
    if (AppScope::current() && !AppScope::current()->isCreated<BluetoothAudioState>())
        Preferences::instance().setString(BluetoothAudioState::kKnownVehiclesKey,
                                          QStringLiteral(R"([{"id":"v1","name":"Golf","type":"Car audio"},)"
                                                         R"({"id":"v2","name":"Kia Niro","type":"Hands-free kit"}])"));
    QPointer<CarModeScreen> screen(new CarModeScreen());
    fireAndForget(guard->navigator()->push(screen));
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("car mode closed"));
    QCoro::Task<> asking = screen->runButler(QStringLiteral("play something energetic"));
    co_await std::move(asking);
    // The reply is awaited separately after runButler has finished. A page closed meanwhile makes
    // the condition false for good, so that case also ends in the error below.
    QCoro::Task<bool> replied = waitFor([screen]() { return screen && screen->reply().has_value(); }, 10000);
    const bool answered = co_await std::move(replied);
    if (!answered)
        throw StateError(QStringLiteral("the butler did not answer"));
}

// The calibration page signed in, its account profile loaded, with the
// "bass boost" preset picked.
QCoro::Task<> calibration(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<ListeningCalibrateScreen> screen(new ListeningCalibrateScreen());
    fireAndForget(guard->navigator()->push(screen));
    {
        // The preset is applied only after the profile has loaded, so that a profile arriving late
        // cannot take its place. The condition also holds for a closed page, which the next check
        // turns into an error.
        QCoro::Task<> check = require([screen]() { return !screen || !screen->loading(); }, 5000,
                                      QStringLiteral("the listening profile did not load"));
        co_await std::move(check);
    }
    if (!screen)
        throw StateError(QStringLiteral("the page closed"));
    screen->applyPreset(QStringLiteral("bass_boost"));
    co_await later(kSettleMs);
}

// The Live Effects page with Acoustic Mode and Reverb switched on, the
// status line of the last switch showing.
QCoro::Task<> effects(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    QPointer<AudioEffectsScreen> screen(new AudioEffectsScreen());
    fireAndForget(guard->navigator()->push(screen));
    co_await later(kSettleMs);
    AudioEffectsState *fx = scoped<AudioEffectsState>();
    {
        // The two switches are awaited in turn, and the order matters: reverb comes last, so its
        // status line is the one left showing.
        QCoro::Task<> acoustic = fx->setAcoustic(true);
        co_await std::move(acoustic);
    }
    {
        QCoro::Task<> reverb = fx->setReverb(true);
        co_await std::move(reverb);
    }
    co_await later(kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the page closed"));
}

// The eco page with eco mode on and some listening already counted.
QCoro::Task<> eco(AppShell *shell)
{
    QPointer<AppShell> guard(shell);
    Preferences &prefs = Preferences::instance();
    // Both totals are stored before bootstrap, so that it finds them when it loads. 2460 seconds
    // are 41 minutes of listening.
    prefs.setDouble(QStringLiteral("clm_eco_seconds"), 2460);
    prefs.setDouble(QStringLiteral("clm_eco_carbon_g"), 4.5);
    EcoState *state = scoped<EcoState>();
    {
        QCoro::Task<> loading = state->bootstrap();
        co_await std::move(loading);
    }
    {
        // Switched on after bootstrap has finished, so that loading the stored values cannot undo
        // it. The page is created later still and opens on the finished state.
        QCoro::Task<> switching = state->setEnabled(true);
        co_await std::move(switching);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<EcoScreen> screen(new EcoScreen());
    fireAndForget(guard->navigator()->push(screen));
    co_await later(2 * kSettleMs);
    if (!screen)
        throw StateError(QStringLiteral("the page closed"));
}

} // namespace

QStringList names()
{
    return {QStringLiteral("karaoke"), QStringLiteral("sleep-wake"), QStringLiteral("focus-timer"), QStringLiteral("car-mode"),
            QStringLiteral("calibration"), QStringLiteral("effects"), QStringLiteral("eco")};
}

// Each name that names() lists has its branch here, so a new scene needs an entry in both. An
// unknown name throws instead of leaving the plain shell to pass for a scene.
QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("karaoke"))
        co_await enterKaraoke(shell);
    else if (scene == QLatin1String("sleep-wake"))
        co_await sleepWake(shell);
    else if (scene == QLatin1String("focus-timer"))
        co_await focusTimer(shell);
    else if (scene == QLatin1String("car-mode"))
        co_await enterCarMode(shell);
    else if (scene == QLatin1String("calibration"))
        co_await calibration(shell);
    else if (scene == QLatin1String("effects"))
        co_await effects(shell);
    else if (scene == QLatin1String("eco"))
        co_await eco(shell);
    else
        throw StateError(QStringLiteral("no listening scene ") + scene);
}

} // namespace ListeningScenes
