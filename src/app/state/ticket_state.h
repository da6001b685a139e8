#pragma once
#include "platform/json.h"
#include "platform/observable.h"

#include <QList>

class ApiClient;

// Event tickets of the account; no view uses it yet. Built with the API client,
// it starts no work: both lists stay empty and neither is loading.
class TicketState : public Observable {
    Q_OBJECT
public:
    explicit TicketState(ApiClient *api, QObject *parent = nullptr);
    ~TicketState() override;

    ApiClient *api() const { return m_api; }
    const QList<JsonMap> &events() const { return m_events; }
    const QList<JsonMap> &tickets() const { return m_tickets; }
    bool loadingEvents() const { return m_loadingEvents; }
    bool loadingTickets() const { return m_loadingTickets; }

protected:
    ApiClient *m_api;
    QList<JsonMap> m_events;
    QList<JsonMap> m_tickets;
    bool m_loadingEvents = false;
    bool m_loadingTickets = false;
};
