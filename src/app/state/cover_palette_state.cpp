#include "cover_palette_state.h"

// The least form: holds its collaborators and starts no work yet.

CoverPaletteState::CoverPaletteState(ApiClient *api, PlayerState *player, QObject *parent)
    : Observable(parent), m_api(api), m_player(player)
{
}

CoverPaletteState::~CoverPaletteState() = default;
