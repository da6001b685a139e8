#pragma once
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

class PlayerState;
class LocalPlayerState;

// Audio-route handling: pauses both players when the output goes away.
class BluetoothAudioState : public Observable {
    Q_OBJECT
public:
    BluetoothAudioState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent = nullptr);
    ~BluetoothAudioState() override;

    PlayerState *player() const { return m_player; }
    LocalPlayerState *localPlayer() const { return m_localPlayer; }

    QCoro::Task<> bootstrap();

protected:
    PlayerState *m_player;
    LocalPlayerState *m_localPlayer;
};
