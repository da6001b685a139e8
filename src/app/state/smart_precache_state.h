#pragma once
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

class PlayerState;
class OfflineState;
class ApiClient;
class PlayHistoryState;

// Caches the upcoming and predicted tracks ahead of time.
class SmartPrecacheState : public Observable {
    Q_OBJECT
public:
    SmartPrecacheState(PlayerState *player, OfflineState *offline, ApiClient *api, PlayHistoryState *history, QObject *parent = nullptr);
    ~SmartPrecacheState() override;

    PlayerState *player() const { return m_player; }
    OfflineState *offline() const { return m_offline; }
    ApiClient *api() const { return m_api; }
    PlayHistoryState *history() const { return m_history; }

    QCoro::Task<> bootstrap();

protected:
    PlayerState *m_player;
    OfflineState *m_offline;
    ApiClient *m_api;
    PlayHistoryState *m_history;
};
