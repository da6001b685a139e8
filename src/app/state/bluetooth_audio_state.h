#pragma once
#include "domain/playback/audio_session.h"
#include "domain/playback/known_vehicle.h"
#include "platform/observable.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PlayerState;
class LocalPlayerState;

// Audio-route handling: pauses the playing player when the route is lost
// (the output in use goes away, a wireless output disconnects, the session
// is interrupted), keeps the two route switches and the remembered vehicles,
// and lists the current outputs.
class BluetoothAudioState : public Observable {
    Q_OBJECT
public:
    using SessionFactory = std::function<std::unique_ptr<AudioSession>()>;

    static constexpr const char *kPauseOnDisconnectKey = "clm_bt_pause_on_disconnect";
    static constexpr const char *kResumeOnConnectKey = "clm_bt_resume_on_connect";
    static constexpr const char *kAutoCarHintKey = "clm_bt_auto_car_hint";
    static constexpr const char *kKnownVehiclesKey = "clm_known_vehicles_v1";

    // Without a factory the session is the desktop's (libmpv's device list).
    BluetoothAudioState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent = nullptr);
    BluetoothAudioState(PlayerState *player, LocalPlayerState *localPlayer, SessionFactory sessionFactory,
                        QObject *parent = nullptr);
    ~BluetoothAudioState() override;

    PlayerState *player() const { return m_player; }
    LocalPlayerState *localPlayer() const { return m_localPlayer; }

    const QList<AudioDevice> &devices() const { return m_devices; }
    const std::optional<QString> &status() const { return m_status; }
    bool pauseOnDisconnect() const { return m_pauseOnDisconnect; }
    bool resumeOnConnect() const { return m_resumeOnConnect; }
    const QList<KnownVehicle> &knownVehicles() const { return m_knownVehicles; }
    bool wasPlaying() const { return m_wasPlaying; }
    bool bootstrapped() const { return m_bootstrapped; }
    // The first listed wireless output, or none.
    std::optional<AudioDevice> activeBluetooth() const;

    // Runs once: loads the switches and vehicles, opens the session and
    // starts listening to it.
    QCoro::Task<> bootstrap();
    // Re-reads the output list; a failing query keeps the old one silently.
    QCoro::Task<> refreshDevices();
    QCoro::Task<> setPauseOnDisconnect(bool on);
    QCoro::Task<> setResumeOnConnect(bool on);
    QCoro::Task<> removeVehicle(QString id);
    // Stops listening to the session.
    void dispose();

private:
    QCoro::Task<> onDevicesChanged(AudioDevicesChange change);
    void onBecomingNoisy();
    void onInterrupted();
    QCoro::Task<> pauseForRouteLoss(QString reason);
    void persistVehicles();

    PlayerState *m_player;
    LocalPlayerState *m_localPlayer;
    SessionFactory m_sessionFactory;
    std::unique_ptr<AudioSession> m_session;
    QList<QMetaObject::Connection> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QList<AudioDevice> m_devices;
    std::optional<QString> m_status;
    bool m_pauseOnDisconnect = true;
    bool m_resumeOnConnect = true;
    QList<KnownVehicle> m_knownVehicles;
    bool m_wasPlaying = false;
    bool m_bootstrapped = false;
};
