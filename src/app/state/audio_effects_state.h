#pragma once
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

class PlayerState;
class LocalPlayerState;

// The audio effects and the desktop DSP chain of both players.
class AudioEffectsState : public Observable {
    Q_OBJECT
public:
    AudioEffectsState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent = nullptr);
    ~AudioEffectsState() override;

    PlayerState *player() const { return m_player; }
    LocalPlayerState *localPlayer() const { return m_localPlayer; }

    QCoro::Task<> bootstrap();

protected:
    PlayerState *m_player;
    LocalPlayerState *m_localPlayer;
};
