#pragma once
#include "platform/observable.h"

class ApiClient;

// Direct messages; no view uses it yet.
class MessagesState : public Observable {
    Q_OBJECT
public:
    explicit MessagesState(ApiClient *api, QObject *parent = nullptr);
    ~MessagesState() override;

    ApiClient *api() const { return m_api; }

protected:
    ApiClient *m_api;
};
