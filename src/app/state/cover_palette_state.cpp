#include "state/cover_palette_state.h"

// The least form: holds its collaborators and starts no work yet.

CoverPaletteState::CoverPaletteState(ApiClient *api, PlayerState *player, QObject *parent)
    : Observable(parent), m_api(api), m_player(player)
{
}

CoverPaletteState::~CoverPaletteState() = default;

QColor CoverPaletteState::wash() const
{
    QColor c = m_baseColor.value_or(QColor::fromRgba(0xFF14101F));
    c.setAlphaF(0.92f);
    return c;
}
