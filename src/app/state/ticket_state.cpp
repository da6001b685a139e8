#include "state/ticket_state.h"

// Made on first lookup with the API client; an empty state that starts no work.

TicketState::TicketState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

TicketState::~TicketState() = default;
