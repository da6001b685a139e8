#pragma once
#include "platform/json.h"
#include "platform/observable.h"

#include <QList>

class ApiClient;

// Social activity of the account's friends; no view uses it yet. Built with
// the API client, it starts no work: the feed stays empty and not loading.
class SocialState : public Observable {
    Q_OBJECT
public:
    explicit SocialState(ApiClient *api, QObject *parent = nullptr);
    ~SocialState() override;

    ApiClient *api() const { return m_api; }
    const QList<JsonMap> &feed() const { return m_feed; }
    bool loading() const { return m_loading; }

protected:
    ApiClient *m_api;
    QList<JsonMap> m_feed;
    bool m_loading = false;
};
