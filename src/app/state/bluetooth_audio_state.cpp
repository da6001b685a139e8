/*
 * Pauses playback when the audio route is lost and keeps the list of outputs and the listener's
 * connection settings. bootstrap loads the settings, asks for permissions, opens the session and
 * then connects its signals. Removed devices, a noisy route and an interruption all lead to
 * pauseForRouteLoss, which sets the status and pauses a player. Coroutines that use members after
 * a wait copy the shared m_alive flag first and test it on resuming.
 */
#include "state/bluetooth_audio_state.h"

#include "domain/playback/bluetooth_permissions.h"
#include "domain/playback/mpv_audio_session.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/local_player_state.h"
#include "state/player_state.h"

#include <QStringList>

#include <algorithm>

// Passes a factory and not a session, so the audio session is not created until bootstrap needs
// it. The other constructor lets a caller supply a different one.
BluetoothAudioState::BluetoothAudioState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent)
    : BluetoothAudioState(player, localPlayer, [] { return std::make_unique<MpvAudioSession>(); }, parent)
{
}

BluetoothAudioState::BluetoothAudioState(PlayerState *player, LocalPlayerState *localPlayer, SessionFactory sessionFactory,
                                         QObject *parent)
    : Observable(parent), m_player(player), m_localPlayer(localPlayer), m_sessionFactory(std::move(sessionFactory))
{
}

// The flag is cleared before anything else goes, so a suspended coroutine holding its own copy of
// the pointer finds false and leaves the members alone.
BluetoothAudioState::~BluetoothAudioState()
{
    *m_alive = false;
    dispose();
}

std::optional<AudioDevice> BluetoothAudioState::activeBluetooth() const
{
    // The list is sorted by name, so with two wireless outputs the alphabetically first one is
    // returned, whichever is in use.
    for (const AudioDevice &d : m_devices)
        if (isWirelessOutput(d))
            return d;
    return std::nullopt;
}

QCoro::Task<> BluetoothAudioState::bootstrap()
{
    if (m_bootstrapped)
        co_return;
    // Set before the first suspension, so a second call made while this one waits returns at once
    // and the signals are not connected twice.
    m_bootstrapped = true;
    const std::shared_ptr<bool> alive = m_alive;

    Preferences &prefs = Preferences::instance();
    m_pauseOnDisconnect = prefs.getBool(QLatin1String(kPauseOnDisconnectKey), true);
    m_resumeOnConnect = prefs.getBool(QLatin1String(kResumeOnConnectKey), true);
    m_knownVehicles = KnownVehicle::decodeList(prefs.getString(QLatin1String(kKnownVehiclesKey), QString()));

    co_await ensureBluetoothPermissions();
    if (!*alive)
        co_return;

    std::exception_ptr failure;
    try {
        if (!m_session)
            m_session = m_sessionFactory();
        co_await m_session->configureForMusic();
        if (!*alive)
            co_return;
        // The list is filled before the signals are connected, so outputs present at start are not
        // handled as changes.
        co_await refreshDevices();
        if (!*alive)
            co_return;
        AudioSession *session = m_session.get();
        m_subscriptions << connect(session, &AudioSession::devicesChanged, this,
                                   [this](const AudioDevicesChange &change) { fireAndForget(onDevicesChanged(change)); });
        m_subscriptions << connect(session, &AudioSession::becomingNoisy, this, [this] { onBecomingNoisy(); });
        m_subscriptions << connect(session, &AudioSession::interrupted, this, [this] { onInterrupted(); });
        m_status = QStringLiteral("No Bluetooth audio output");
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed for the path through the handler: the object may have died during the wait that
    // failed, and the status below is a member.
    if (!*alive)
        co_return;
    if (failure) {
        logSetAside(lcPlayback, "Opening the audio session", failure);
        m_status = QStringLiteral("Audio session unavailable: ") + errorText(failure);
    }
    notifyListeners();
}

QCoro::Task<> BluetoothAudioState::refreshDevices()
{
    if (!m_session)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        QList<AudioDevice> all = co_await m_session->devices();
        if (!*alive)
            co_return;
        QList<AudioDevice> outputs;
        for (const AudioDevice &d : all)
            if (d.isOutput)
                outputs.append(d);
        // Equal names are ordered by id, so two devices both called "Headset" keep their places
        // from one refresh to the next.
        std::stable_sort(outputs.begin(), outputs.end(), [](const AudioDevice &a, const AudioDevice &b) {
            const int byName = a.name.localeAwareCompare(b.name);
            return byName != 0 ? byName < 0 : a.id < b.id;
        });
        m_devices = outputs;
        notifyListeners();
    } catch (...) {
        // The previous list stays after a failure, and the caller carries on; onDevicesChanged can
        // still pause for a lost device.
        logSetAside(lcPlayback, "Listing the audio outputs", std::current_exception());
    }
}

QCoro::Task<> BluetoothAudioState::onDevicesChanged(AudioDevicesChange change)
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await refreshDevices();
    if (!*alive)
        co_return;
    // Names come from the change itself, because the refreshed list no longer holds the removed
    // devices. Losing "Buds" and "Car" gives "Disconnected · Buds, Car".
    QStringList lost;
    for (const AudioDevice &d : change.removed)
        if (isWirelessOutput(d))
            lost << d.name;
    if (!lost.isEmpty() && m_pauseOnDisconnect)
        co_await pauseForRouteLoss(QStringLiteral("Disconnected · ") + lost.join(QStringLiteral(", ")));
    // A wireless output that connects changes nothing yet: playback stays
    // paused until the listener resumes it.
}

void BluetoothAudioState::onBecomingNoisy()
{
    if (m_pauseOnDisconnect)
        fireAndForget(pauseForRouteLoss(QStringLiteral("Audio route became noisy")));
}

// Unlike the noisy-route case, this does not depend on the pause-on-disconnect setting.
void BluetoothAudioState::onInterrupted()
{
    fireAndForget(pauseForRouteLoss(QStringLiteral("Audio interrupted")));
}

QCoro::Task<> BluetoothAudioState::pauseForRouteLoss(QString reason)
{
    // Both players are read before pausing. The flag below is set but not cleared here, so when
    // two events report the same loss, the second finds nothing playing and m_wasPlaying stays
    // true.
    const bool cloud = m_player && m_player->playing();
    const bool local = m_localPlayer && m_localPlayer->playing();
    if (cloud || local)
        m_wasPlaying = true;
    // The status is shown at once; the pause follows.
    m_status = reason;
    notifyListeners();
    try {
        // No member is touched after these waits, so m_alive need not be checked.
        if (local)
            co_await m_localPlayer->pause();
        else if (cloud)
            co_await m_player->pauseOnly();
    } catch (...) {
        logSetAside(lcPlayback, "Pausing after the audio route was lost", std::current_exception());
    }
}

QCoro::Task<> BluetoothAudioState::setPauseOnDisconnect(bool on)
{
    m_pauseOnDisconnect = on;
    Preferences::instance().setBool(QLatin1String(kPauseOnDisconnectKey), on);
    notifyListeners();
    co_return;
}

QCoro::Task<> BluetoothAudioState::setResumeOnConnect(bool on)
{
    m_resumeOnConnect = on;
    Preferences::instance().setBool(QLatin1String(kResumeOnConnectKey), on);
    notifyListeners();
    co_return;
}

// Drops every entry with this id. An unknown id leaves the list as it was, but it is still stored
// and announced.
QCoro::Task<> BluetoothAudioState::removeVehicle(QString id)
{
    QList<KnownVehicle> kept;
    for (const KnownVehicle &v : std::as_const(m_knownVehicles))
        if (v.id != id)
            kept.append(v);
    m_knownVehicles = kept;
    persistVehicles();
    notifyListeners();
    co_return;
}

void BluetoothAudioState::persistVehicles()
{
    Preferences::instance().setString(QLatin1String(kKnownVehiclesKey), KnownVehicle::encodeList(m_knownVehicles));
}

// Safe to repeat, since the list is emptied; the destructor calls it again. Coroutines already
// under way are not stopped.
void BluetoothAudioState::dispose()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}
