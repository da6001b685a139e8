#include "state/messages_state.h"

// Made on first lookup with the API client; an empty state that starts no work.

MessagesState::MessagesState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

MessagesState::~MessagesState() = default;
