#include "auth_state.h"

// The least form: signed out until the account developer's sign-in lands.

AuthState::AuthState(ApiClient *api, QString shareRegion, QObject *parent)
    : Observable(parent), m_api(api), m_shareRegion(std::move(shareRegion))
{
}

AuthState::~AuthState() = default;

QCoro::Task<> AuthState::bootstrap() { co_return; }
