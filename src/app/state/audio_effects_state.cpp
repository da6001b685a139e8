#include "state/audio_effects_state.h"

// The least form: holds its collaborators and starts no work yet.

AudioEffectsState::AudioEffectsState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent)
    : Observable(parent), m_player(player), m_localPlayer(localPlayer)
{
}

AudioEffectsState::~AudioEffectsState() = default;

QCoro::Task<> AudioEffectsState::bootstrap() { co_return; }
