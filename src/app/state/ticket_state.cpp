/*
 * Sets up the object with its API client and parent only.
 */
#include "state/ticket_state.h"

TicketState::TicketState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

TicketState::~TicketState() = default;
