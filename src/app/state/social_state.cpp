#include "state/social_state.h"

// Made on first lookup with the API client; an empty state that starts no work.

SocialState::SocialState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

SocialState::~SocialState() = default;
