#pragma once
#include "platform/json.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class AuthState;
class MeshNetwork;
class OfflineState;
class PlayerState;

// One offer of another device, as the user sees it.
struct WaveOfferCard {
    QString offerId;
    QString deviceName = QStringLiteral("Device");
    QString trackTitle = QStringLiteral("Now playing");
    bool nearby = false;

    // Reads an offer object; throws TypeError when "offer_id" is missing or a
    // present value has the wrong type.
    static WaveOfferCard fromJson(const JsonMap &map);
    bool operator==(const WaveOfferCard &other) const = default;
};

// Handing what the cloud player plays (track, queue, position, lyrics
// language) over to another of the user's devices through the backend. The
// source device waves: it publishes its session snapshot as an offer every
// few seconds and watches whether another device claimed it. Every device
// polls its inbox of offers; one that hears the source's wave beacon on the
// local mesh reports it, and the backend marks that offer nearby. "Continue
// Here" claims an offer and applies its snapshot to the cloud player.
class WaveState : public Observable {
    Q_OBJECT
public:
    static constexpr qint64 kInboxIntervalMs = 3000;
    static constexpr qint64 kPublishIntervalMs = 4000;
    static constexpr qint64 kStatusIntervalMs = 2000;
    static constexpr int kOfferTtlSec = 90;

    WaveState(ApiClient *api, PlayerState *player, AuthState *auth, OfflineState *offline, QObject *parent = nullptr);
    ~WaveState() override;

    // Reads (or makes) this device's identity, starts the inbox poll and
    // listens to the mesh's wave beacons. Once.
    QCoro::Task<> bootstrap();
    // The wave screen's switch. Virtual, as continueHere.
    virtual QCoro::Task<> setWaving(bool on);
    // Claims the pending offer on this device; never fails to the caller.
    // Virtual so that views can be tested with a scripted hand-over.
    virtual QCoro::Task<> continueHere();
    QCoro::Task<> pollInbox();
    QCoro::Task<> reportBeacon(QString beacon);
    QCoro::Task<> startWave();
    QCoro::Task<> stopWave();
    // Stops the timers and the beacon subscription.
    void dispose();

    const QString &deviceId() const { return m_deviceId; }
    const QString &deviceName() const { return m_deviceName; }
    bool waving() const { return m_waving; }
    const std::optional<QString> &offerId() const { return m_offerId; }
    const std::optional<QString> &beacon() const { return m_beacon; }
    const std::optional<WaveOfferCard> &incoming() const { return m_incoming; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &status() const { return m_status; }

protected:
    ApiClient *m_api;
    PlayerState *m_player;
    AuthState *m_auth;
    OfflineState *m_offline;
    QString m_deviceId;
    QString m_deviceName = QStringLiteral("Phone");
    bool m_waving = false;
    std::optional<QString> m_offerId;
    std::optional<QString> m_beacon;
    std::optional<WaveOfferCard> m_incoming;
    bool m_busy = false;
    std::optional<QString> m_status;

private:
    QCoro::Task<> _publish();
    QCoro::Task<> _pollStatus();
    // (Re)subscribes to the wave beacons of the offline state's current mesh.
    void _listenMeshBeacons();
    // Follows the offline state: a mesh switched on (or replaced) is listened to.
    void _followMesh();
    // Ends waving locally: timers, the mesh beacon, the offer.
    void _endWaving();
    MeshNetwork *_mesh() const;

    Timer m_inboxTimer;
    Timer m_publishTimer;
    Timer m_statusTimer;
    QPointer<MeshNetwork> m_listenedMesh;
    QMetaObject::Connection m_beaconSubscription;
    QMetaObject::Connection m_offlineSubscription;
    bool m_bootstrapped = false;
    bool m_disposed = false;
    // Bumped whenever waving starts or stops: a publish or status reply of an
    // earlier wave changes nothing.
    quint64 m_waveGeneration = 0;
    // Inbox polls overlap; an older reply never replaces a newer one's.
    quint64 m_inboxRequests = 0;
    quint64 m_inboxApplied = 0;
};
