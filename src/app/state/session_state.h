#pragma once
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class AuthState;
class PlayerState;

// The live session channel between the user's devices.
class SessionState : public Observable {
    Q_OBJECT
public:
    SessionState(ApiClient *api, PlayerState *player, AuthState *auth, QObject *parent = nullptr);
    ~SessionState() override;

    QCoro::Task<> bootstrap();

    // True unless the live session names another device as its leader.
    bool isLeader = true;
    bool connected() const { return m_connected; }

protected:
    ApiClient *m_api;
    PlayerState *m_player;
    AuthState *m_auth;
    bool m_connected = false;
};
