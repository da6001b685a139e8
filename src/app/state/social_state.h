#pragma once
#include "platform/observable.h"

class ApiClient;

// Social activity of the account's friends; no view uses it yet.
class SocialState : public Observable {
    Q_OBJECT
public:
    explicit SocialState(ApiClient *api, QObject *parent = nullptr);
    ~SocialState() override;

    ApiClient *api() const { return m_api; }

protected:
    ApiClient *m_api;
};
