#include "state/wave_state.h"

#include "platform/errors.h"

WaveOfferCard WaveOfferCard::fromJson(const JsonMap &) { throw TypeError(QStringLiteral("not read yet")); }

WaveState::WaveState(ApiClient *api, PlayerState *player, AuthState *auth, OfflineState *offline, QObject *parent)
    : Observable(parent), m_api(api), m_player(player), m_auth(auth), m_offline(offline)
{
}

WaveState::~WaveState() = default;

QCoro::Task<> WaveState::bootstrap() { co_return; }

QCoro::Task<> WaveState::setWaving(bool) { co_return; }

QCoro::Task<> WaveState::continueHere() { co_return; }

QCoro::Task<> WaveState::pollInbox() { co_return; }

QCoro::Task<> WaveState::reportBeacon(QString) { co_return; }

QCoro::Task<> WaveState::startWave() { co_return; }

QCoro::Task<> WaveState::stopWave() { co_return; }

void WaveState::dispose() {}
