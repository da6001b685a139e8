#pragma once
#include "platform/observable.h"

class ApiClient;

// Event tickets of the account; no view uses it yet.
class TicketState : public Observable {
    Q_OBJECT
public:
    explicit TicketState(ApiClient *api, QObject *parent = nullptr);
    ~TicketState() override;

    ApiClient *api() const { return m_api; }

protected:
    ApiClient *m_api;
};
