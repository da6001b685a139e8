/*
 * Keeps the switches of the audio effects, stores them and applies them. bootstrap() loads the
 * stored values and applies them once; afterwards each setter changes its member, stores the
 * choice, applies it and notifies listeners with a new status text. Reverb, widen and compress act
 * on the local player's engine through DesktopAudioFx, while session ids of the other player go
 * out over a method channel. The object may be destroyed while a coroutine is suspended, so a
 * method checks its QPointer after co_await before it touches members again.
 */
#include "state/audio_effects_state.h"

#include "domain/desktop/desktop_audio_fx.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/messenger.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "state/local_player_state.h"
#include "state/player_state.h"

#include <QPointer>
#include <QVariantMap>

namespace {
// Stored on users' machines: under a changed key the saved choice would no longer be found.
const QString kAcousticKey = QStringLiteral("clm_fx_acoustic");
const QString kSpatialKey = QStringLiteral("clm_fx_spatial");
} // namespace

AudioEffectsState::AudioEffectsState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent)
    : Observable(parent), m_player(player), m_localPlayer(localPlayer)
{
}

AudioEffectsState::~AudioEffectsState() { dispose(); }

// Can be called repeatedly, since the handle is cleared after disconnecting; both the destructor
// and bootstrap() rely on it.
void AudioEffectsState::dispose()
{
    if (m_sessionSubscription)
        disconnect(m_sessionSubscription);
    m_sessionSubscription = {};
}

// Takes its arguments by value so that they live in the coroutine until the reply arrives, as does
// the channel. A missing messenger does not throw at the call itself: the exception reaches
// whoever awaits the task.
QCoro::Task<> AudioEffectsState::_invoke(QString method, QVariantMap arguments)
{
    Messenger *messenger = DesktopAudioFx::messenger();
    if (!messenger)
        throw MissingPluginException(QStringLiteral("No host for %1").arg(QString::fromLatin1(DesktopAudioFx::kChannel)));
    MethodChannel channel(QString::fromLatin1(DesktopAudioFx::kChannel), messenger, Messenger::Side::App);
    co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

QCoro::Task<> AudioEffectsState::bootstrap()
{
    const QPointer<AudioEffectsState> self(this);
    const Preferences &prefs = Preferences::instance();
    m_acoustic = prefs.getBool(kAcousticKey, false);
    m_spatial = prefs.getBool(kSpatialKey, false);
    const DesktopFxSettings dsp = DesktopAudioFx::stored();
    m_reverb = dsp.reverb;
    m_widen = dsp.widen;
    m_compress = dsp.compress;

    if (m_player) {
        // Drops the connection of an earlier bootstrap(), or each session id would be handled
        // twice.
        dispose();
        // Connected before the await below, so that a session id announced during it is not
        // missed.
        m_sessionSubscription = connect(m_player, &PlayerState::androidSessionIdStream, this, &AudioEffectsState::_onSessionId);
        const std::optional<int> id = m_player->androidSessionId();
        if (id && *id > 0) {
            // Desktop hosts answer nothing on this channel; the switches are
            // applied all the same.
            QVariantMap arguments;
            arguments.insert(QStringLiteral("sessionId"), *id);
            try {
                co_await _invoke(QStringLiteral("attachSession"), std::move(arguments));
            } catch (...) {
                // A failure here is only logged, and the stored effects are still applied below.
                logSetAside(lcState, "Offering the cloud audio session to the effect channel");
            }
            if (!self)
                co_return;
        }
    }
    if (m_acoustic)
        _applyAcoustic(true);
    if (m_spatial) {
        // This also turns widen on: with spatial stored as true and widen as false, m_widen ends
        // up true.
        co_await _applySpatial(true);
        if (!self)
            co_return;
    }
    // Needed even after _applySpatial(), which is skipped when spatial is off, so that reverb,
    // widen and compress reach the engine in either case.
    co_await _applyDesktopDsp();
    if (!self)
        co_return;
    notifyListeners();
}

// A new session has not been told of the switches yet, so they are sent again, after the attach
// call. Only those that are on are sent.
void AudioEffectsState::_onSessionId(int id)
{
    if (id <= 0)
        return;
    // Captures nothing, so a call still under way does not depend on this object staying alive.
    const auto send = [](const char *method, QVariantMap arguments) {
        fireAndForget(_invoke(QString::fromLatin1(method), std::move(arguments)), [](std::exception_ptr) {
            logSetAside(lcState, "Calling the effect channel");
        });
    };
    send("attachSession", QVariantMap{{QStringLiteral("sessionId"), id}});
    if (m_acoustic)
        send("setAcoustic", QVariantMap{{QStringLiteral("enabled"), true}});
    if (m_spatial)
        send("setSpatial", QVariantMap{{QStringLiteral("enabled"), true}});
}

void AudioEffectsState::_applyAcoustic(bool on)
{
    // Nothing changes in the desktop chain: the calibration bands do this work.
    if (on)
        m_status = QStringLiteral("Acoustic Mode: tune bass/mid in Listening calibrate on desktop");
}

QCoro::Task<> AudioEffectsState::_applySpatial(bool on)
{
    const QPointer<AudioEffectsState> self(this);
    // Widen follows spatial both ways: switching spatial off also clears a widen that was set
    // through setWiden().
    m_widen = on;
    co_await DesktopAudioFx::setDsp(std::nullopt, on, std::nullopt);
    if (!self)
        co_return;
    co_await _applyDesktopDsp();
}

// Catches every failure of the engine, so callers go on to set their status. No member is used
// after the await, hence no QPointer here.
QCoro::Task<> AudioEffectsState::_applyDesktopDsp()
{
    if (!m_localPlayer)
        co_return;
    try {
        LocalMediaEngine *engine = m_localPlayer->player();
        co_await DesktopAudioFx::applyTo(engine);
    } catch (...) {
        logSetAside(lcState, "Applying the desktop audio effects");
    }
}

QCoro::Task<> AudioEffectsState::setAcoustic(bool on)
{
    m_acoustic = on;
    Preferences::instance().setBool(kAcousticKey, on);
    _applyAcoustic(on);
    // Replaces the tuning hint that _applyAcoustic(true) has just set, so that hint remains only
    // after bootstrap().
    m_status = on ? QStringLiteral("Acoustic Mode on — bass/drums softened") : QStringLiteral("Acoustic Mode off");
    notifyListeners();
    co_return;
}

// The switch and its preference change at once, but listeners hear of it only after the effect has
// been applied.
QCoro::Task<> AudioEffectsState::setSpatial(bool on)
{
    const QPointer<AudioEffectsState> self(this);
    m_spatial = on;
    Preferences::instance().setBool(kSpatialKey, on);
    co_await _applySpatial(on);
    if (!self)
        co_return;
    m_status = on ? QStringLiteral("Spatial Audio on — virtual surround") : QStringLiteral("Spatial Audio off");
    notifyListeners();
}

// Not a coroutine itself: the member changes before the call returns, and the caller awaits the
// task of _storeDsp(). The same goes for setWiden() and setCompress().
QCoro::Task<> AudioEffectsState::setReverb(bool on)
{
    m_reverb = on;
    return _storeDsp(on, std::nullopt, std::nullopt,
                     on ? QStringLiteral("Reverb on (desktop DSP)") : QStringLiteral("Reverb off"));
}

QCoro::Task<> AudioEffectsState::setWiden(bool on)
{
    m_widen = on;
    return _storeDsp(std::nullopt, on, std::nullopt, on ? QStringLiteral("Stereo widen on") : QStringLiteral("Stereo widen off"));
}

QCoro::Task<> AudioEffectsState::setCompress(bool on)
{
    m_compress = on;
    return _storeDsp(std::nullopt, std::nullopt, on, on ? QStringLiteral("Compressor on") : QStringLiteral("Compressor off"));
}

// Each setter passes a value for its own effect and std::nullopt for the other two. The status is
// taken by value because it is needed only after both awaits.
QCoro::Task<> AudioEffectsState::_storeDsp(std::optional<bool> reverb, std::optional<bool> widen,
                                           std::optional<bool> compress, QString status)
{
    const QPointer<AudioEffectsState> self(this);
    // Storing comes first because applyTo() is given only the engine and no settings.
    co_await DesktopAudioFx::setDsp(reverb, widen, compress);
    if (!self)
        co_return;
    co_await _applyDesktopDsp();
    if (!self)
        co_return;
    m_status = std::move(status);
    notifyListeners();
}
