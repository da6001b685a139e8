#pragma once
#include "platform/observable.h"

#include <QMetaObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class PlayerState;
class LocalPlayerState;

// The Live Effects switches: Acoustic Mode, Spatial Audio, Reverb, Stereo
// widen and Compressor. Each is stored; the desktop ones reach the local
// player's filter chain (DesktopAudioFx), and the cloud engine's audio session
// is offered to the host's effect channel when it has one.
class AudioEffectsState : public Observable {
    Q_OBJECT
public:
    AudioEffectsState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent = nullptr);
    ~AudioEffectsState() override;

    PlayerState *player() const { return m_player; }
    LocalPlayerState *localPlayer() const { return m_localPlayer; }

    bool acoustic() const { return m_acoustic; }
    bool spatial() const { return m_spatial; }
    bool reverb() const { return m_reverb; }
    bool widen() const { return m_widen; }
    bool compress() const { return m_compress; }
    const std::optional<QString> &status() const { return m_status; }

    // Loads the switches, offers the cloud session to the host and applies the chain.
    QCoro::Task<> bootstrap();

    QCoro::Task<> setAcoustic(bool on);
    QCoro::Task<> setSpatial(bool on);
    QCoro::Task<> setReverb(bool on);
    QCoro::Task<> setWiden(bool on);
    QCoro::Task<> setCompress(bool on);

    // Stops following the cloud engine's audio session.
    void dispose();

    // The local player's engine (created when needed) gets the chain; every
    // failure is set aside.
    QCoro::Task<> _applyDesktopDsp();
    // Stores the given DSP switches, applies the chain, then shows `status`.
    QCoro::Task<> _storeDsp(std::optional<bool> reverb, std::optional<bool> widen, std::optional<bool> compress,
                            QString status);

private:
    void _applyAcoustic(bool on);
    QCoro::Task<> _applySpatial(bool on);
    void _onSessionId(int id);
    // Calls `method` on the host's effect channel; fails when nothing answers.
    static QCoro::Task<> _invoke(QString method, QVariantMap arguments);

protected:
    PlayerState *m_player;
    LocalPlayerState *m_localPlayer;

private:
    bool m_acoustic = false;
    bool m_spatial = false;
    bool m_reverb = false;
    bool m_widen = false;
    bool m_compress = false;
    std::optional<QString> m_status;
    QMetaObject::Connection m_sessionSubscription;
};
