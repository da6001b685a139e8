#pragma once
#include "platform/observable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class AuthState;
class OfflineState;
class PlayerState;

// Handing the listening session over between the user's devices.
class WaveState : public Observable {
    Q_OBJECT
public:
    // An offer another device made for this one.
    struct Offer {
        QString id;
        bool nearby = false; // seen on the local network
    };

    WaveState(ApiClient *api, PlayerState *player, AuthState *auth, OfflineState *offline, QObject *parent = nullptr);
    ~WaveState() override;

    QCoro::Task<> bootstrap();

    const std::optional<Offer> &pendingOffer() const { return m_pendingOffer; }
    bool busy() const { return m_busy; }
    const QString &status() const { return m_status; }

    // Claims the pending offer on this device; never fails to the caller.
    // Virtual so that views can be tested with a scripted hand-over.
    virtual QCoro::Task<> continueHere();

protected:
    ApiClient *m_api;
    PlayerState *m_player;
    AuthState *m_auth;
    OfflineState *m_offline;
    std::optional<Offer> m_pendingOffer;
    bool m_busy = false;
    QString m_status;
};
