#include "state/updater_state.h"

// Made on first lookup with the API client; an empty state that starts no work.

UpdaterState::UpdaterState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

UpdaterState::~UpdaterState() = default;
