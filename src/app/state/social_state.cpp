/*
 * Only stores the API client pointer and constructs the observable base.
 */
#include "state/social_state.h"

SocialState::SocialState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

SocialState::~SocialState() = default;
