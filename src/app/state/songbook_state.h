#pragma once
#include "platform/observable.h"

class ApiClient;

// Shared songbooks; no view uses it yet.
class SongbookState : public Observable {
    Q_OBJECT
public:
    explicit SongbookState(ApiClient *api, QObject *parent = nullptr);
    ~SongbookState() override;

    ApiClient *api() const { return m_api; }

protected:
    ApiClient *m_api;
};
