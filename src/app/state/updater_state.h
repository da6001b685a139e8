#pragma once
#include "platform/observable.h"

class ApiClient;

// The update check: the newest version the backend offers and whether to prompt.
class UpdaterState : public Observable {
    Q_OBJECT
public:
    explicit UpdaterState(ApiClient *api, QObject *parent = nullptr);
    ~UpdaterState() override;

    ApiClient *api() const { return m_api; }

protected:
    ApiClient *m_api;
};
