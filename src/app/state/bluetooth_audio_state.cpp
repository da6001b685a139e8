#include "state/bluetooth_audio_state.h"

// The least form: holds its collaborators and starts no work yet.

BluetoothAudioState::BluetoothAudioState(PlayerState *player, LocalPlayerState *localPlayer, QObject *parent)
    : Observable(parent), m_player(player), m_localPlayer(localPlayer)
{
}

BluetoothAudioState::~BluetoothAudioState() = default;

QCoro::Task<> BluetoothAudioState::bootstrap() { co_return; }
