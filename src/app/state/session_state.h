#pragma once
#include "platform/json.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class AuthState;
class PlayerState;
class QWebSocket;

// The live session between the signed-in user's devices: one web socket to
// the backend's /ws/session. While this device leads, it publishes the cloud
// player's session snapshot every few seconds; when the backend names another
// device as leader, the states it sends are applied to the cloud player and
// this device follows. A follower's remote views send skip, pause and play
// commands instead of acting on their own player; the leader carries out the
// commands that reach it and publishes at once.
//
// The bearer token travels only as the socket address's `token` query
// parameter (the backend's protocol); the address is never logged or shown.
class SessionState : public Observable {
    Q_OBJECT
public:
    static constexpr qint64 kPublishIntervalMs = 4000;
    static constexpr qint64 kReconnectDelayMs = 3000;
    // A received state for what already plays moves the position only when
    // it is further off than this.
    static constexpr qint64 kResyncToleranceMs = 2000;
    // Frames larger than this are dropped unread.
    static constexpr qint64 kMaxFrameBytes = 4 * 1024 * 1024;

    SessionState(ApiClient *api, PlayerState *player, AuthState *auth, QObject *parent = nullptr);
    ~SessionState() override;

    // The socket address for a base URL: "http" at its start becomes "ws"
    // (so "https" becomes "wss"), then "/ws/session" and the query `token`,
    // `device_id`, `device_name`, `role` ("leader"), `claim_leader` ("1"),
    // in that order, each value percent-encoded.
    static QUrl socketAddress(const QString &base, const QString &token, const QString &deviceId, const QString &deviceName);
    // A new device id: "dv-", the time in milliseconds, "-", a random number
    // from 0 to 1048575.
    static QString newDeviceId();
    // `text` fit for a log line: any URL query cut off, `token` (plain or
    // percent-encoded) and other secrets replaced.
    static QString scrubbed(QString text, const QString &token);

    // Reads (or creates) this device's identity and connects when signed in.
    QCoro::Task<> bootstrap();
    // Opens the socket (after closing any open one); nothing while signed out.
    void connect();
    // Closes the socket without reconnecting and stops the timers; does not
    // notify.
    void disconnect();
    // As leader and while no received state is being applied, sends this
    // device's snapshot (nothing when nothing is current).
    QCoro::Task<> publish();
    // Sends a remote command: {"type": type}.
    QCoro::Task<> remote(QString type);
    // Disconnects and drops every listener; the object stays inert.
    void dispose();

    // True unless the last state received named another device as leader.
    // Written by this object only.
    bool isLeader = true;
    // A socket is open or opening.
    bool connected() const { return m_connected; }
    bool applying() const { return m_applying > 0; }
    const std::optional<QString> &status() const { return m_status; }
    const QString &deviceId() const { return m_deviceId; }
    const QString &deviceName() const { return m_deviceName; }
    const QString &role() const { return m_role; }
    bool hasSocket() const { return !m_socket.isNull(); }

protected:
    ApiClient *m_api;
    PlayerState *m_player;
    AuthState *m_auth;
    bool m_connected = false;

private:
    bool signedIn() const;
    QString currentToken() const;
    // A remote command received while leading: "skip", "pause" or "play"
    // on the cloud player, then this device's new state is published.
    QCoro::Task<> carryOut(QString command);
    // Follows sign-in and sign-out of the account.
    void onAccountChanged();
    void send(const JsonMap &message);
    void onSocketEnded(QWebSocket *socket);
    QCoro::Task<> handleMessage(QString text);
    // Brings the cloud player to a received state. A state for the entry
    // that already plays (the leader publishes every few seconds) only
    // aligns play/pause and a position that drifted; anything else is
    // applied in full. `serial` is the state's number: once a newer state
    // has arrived, an older one's remaining steps are dropped.
    QCoro::Task<> follow(JsonMap state, quint64 serial);
    // The state map a received object carries; none when it carries none.
    static std::optional<JsonMap> stateOf(const JsonMap &message);

    QString m_deviceId;
    QString m_deviceName = QStringLiteral("Phone");
    QString m_role = QStringLiteral("leader");
    // Received states being applied (one may arrive while another applies).
    int m_applying = 0;
    // The number of state maps received; the latest one speaks.
    quint64 m_received = 0;
    std::optional<QString> m_status;
    QPointer<QWebSocket> m_socket;
    // Frames sent while the socket is still opening go out once it is open.
    QList<QByteArray> m_pending;
    // Set while open() runs: a failure reported during it is a failure to open.
    bool m_opening = false;
    bool m_openFailed = false;
    bool m_bootstrapped = false;
    bool m_disposed = false;
    bool m_wasSignedIn = false;
    Timer m_publishTimer;
    Timer m_reconnectTimer;
};
