/*
 * Keeps message state whose teardown, called directly or through the destructor, drops the polling
 * timer.
 */
#include "state/messages_state.h"

MessagesState::MessagesState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

MessagesState::~MessagesState() { dispose(); }

void MessagesState::stopPolling() { m_poll = Timer(); }

void MessagesState::dispose() { stopPolling(); }
