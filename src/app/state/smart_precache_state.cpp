#include "state/smart_precache_state.h"

// The least form: holds its collaborators and starts no work yet.

SmartPrecacheState::SmartPrecacheState(PlayerState *player, OfflineState *offline, ApiClient *api, PlayHistoryState *history, QObject *parent)
    : Observable(parent), m_player(player), m_offline(offline), m_api(api), m_history(history)
{
}

SmartPrecacheState::~SmartPrecacheState() = default;

QCoro::Task<> SmartPrecacheState::bootstrap() { co_return; }
