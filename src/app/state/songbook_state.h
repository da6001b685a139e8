#pragma once
#include "platform/json.h"
#include "platform/observable.h"

#include <QList>

class ApiClient;

// Shared songbooks; no view uses it yet. Built with the API client,
// it starts no work: both lists stay empty and neither is loading.
class SongbookState : public Observable {
    Q_OBJECT
public:
    explicit SongbookState(ApiClient *api, QObject *parent = nullptr);
    ~SongbookState() override;

    ApiClient *api() const { return m_api; }
    const QList<JsonMap> &songbooks() const { return m_songbooks; }
    const QList<JsonMap> &mine() const { return m_mine; }
    bool loadingSongbooks() const { return m_loadingSongbooks; }
    bool loadingMine() const { return m_loadingMine; }

protected:
    ApiClient *m_api;
    QList<JsonMap> m_songbooks;
    QList<JsonMap> m_mine;
    bool m_loadingSongbooks = false;
    bool m_loadingMine = false;
};
