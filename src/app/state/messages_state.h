#pragma once
#include "platform/json.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QList>

class ApiClient;

// Direct messages; no view uses it yet. Built with the API client, it starts
// no work: the conversations stay empty, the unread count 0 and nothing polls.
class MessagesState : public Observable {
    Q_OBJECT
public:
    explicit MessagesState(ApiClient *api, QObject *parent = nullptr);
    ~MessagesState() override;

    ApiClient *api() const { return m_api; }
    const QList<JsonMap> &conversations() const { return m_conversations; }
    int unread() const { return m_unread; }
    bool polling() const { return m_poll.isActive(); }

    // Cancels the polling timer when there is one and forgets it.
    void stopPolling();
    // Stops polling; the provider then lets the object go.
    void dispose();

protected:
    ApiClient *m_api;
    QList<JsonMap> m_conversations;
    int m_unread = 0;
    Timer m_poll;
};
