/*
 * Keeps this device in the account's live session over one WebSocket, either leading or following.
 * While it leads, a timer publishes the player's snapshot, and remote commands that arrive are
 * carried out on the local player. Other frames run from handleMessage() through stateOf() to
 * follow(), which steers the player towards the leader's state. bootstrap() has to run first,
 * since account changes are ignored until then. Coroutines can outlive the object or be overtaken,
 * so they recheck a QPointer or a message serial after suspending.
 */
#include "state/session_state.h"

#include "domain/api/api_client.h"
#include "domain/playback/session_snapshot.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/auth_state.h"
#include "state/player_state.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// The generated id is stored under this key and reused at later starts; with a changed key the
// device would join the session under a new id.
const QString kDeviceIdKey = QStringLiteral("clm_session_device_id");
const QString kDeviceNameKey = QStringLiteral("clm_session_device_name");
const QString kDefaultName = QStringLiteral("Phone");
// Frames kept while the socket opens; more than this and the oldest go.
constexpr int kMaxPendingFrames = 32;

QString encoded(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// Remote commands ({"type": "skip"} and the like) carry no state.
bool isRemoteCommand(const QString &type)
{
    // These are the names carryOut() acts on; one added there must be added here too, or stateOf()
    // would take the command for a state.
    return type == QLatin1String("skip") || type == QLatin1String("pause") || type == QLatin1String("play");
}
} // namespace

QString SessionState::scrubbed(QString text, const QString &token)
{
    // A URL's query goes whole, up to the next space or quote: the socket's
    // address carries the token there.
    static const QRegularExpression query(QStringLiteral("\\?[^\\s\"'<>]*"));
    text.replace(query, QString());
    // Replacing an empty string would insert the ellipsis throughout the text, so an absent token
    // is skipped. A token can appear raw or percent-encoded, as a+b or a%2Bb, and both forms are
    // replaced.
    if (!token.isEmpty()) {
        text.replace(token, QStringLiteral("…"));
        text.replace(encoded(token), QStringLiteral("…"));
    }
    return redactSecrets(std::move(text));
}

SessionState::SessionState(ApiClient *api, PlayerState *player, AuthState *auth, QObject *parent)
    : Observable(parent), m_api(api), m_player(player), m_auth(auth)
{
    if (m_auth)
        QObject::connect(m_auth, &Observable::changed, this, [this]() { onAccountChanged(); });
}

SessionState::~SessionState()
{
    m_disposed = true;
    disconnect();
}

QUrl SessionState::socketAddress(const QString &base, const QString &token, const QString &deviceId, const QString &deviceName)
{
    QString address = base;
    // Only the first four characters change, so http becomes ws and https becomes wss; another
    // scheme is left as it is, and connect() rejects it unless it is already ws or wss.
    if (address.startsWith(QLatin1String("http")))
        address.replace(0, 4, QStringLiteral("ws"));
    QUrl url(address + QStringLiteral("/ws/session"), QUrl::StrictMode);
    // Each value is encoded so that its own & or = cannot split the query: a device named A&B is
    // sent as A%26B. Reconnects use this address too, so they ask for the leader role again.
    const QString query = QStringLiteral("token=") + encoded(token) + QStringLiteral("&device_id=") + encoded(deviceId)
                        + QStringLiteral("&device_name=") + encoded(deviceName)
                        + QStringLiteral("&role=leader&claim_leader=1");
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString SessionState::newDeviceId()
{
    const quint32 random = QRandomGenerator::system()->bounded(quint32(1048576));
    return QStringLiteral("dv-%1-%2").arg(Scheduler::instance().nowMs()).arg(random);
}

QString SessionState::currentToken() const { return m_api ? m_api->token().value_or(QString()) : QString(); }

bool SessionState::signedIn() const { return m_auth && m_auth->api() && m_auth->api()->token().has_value(); }

QCoro::Task<> SessionState::bootstrap()
{
    m_role = QStringLiteral("leader");
    Preferences &prefs = Preferences::instance();
    const QString storedId = prefs.getString(kDeviceIdKey).value_or(QString());
    if (storedId.isEmpty()) {
        m_deviceId = newDeviceId();
        prefs.setString(kDeviceIdKey, m_deviceId);
    } else {
        m_deviceId = storedId;
    }
    m_deviceName = prefs.getString(kDeviceNameKey).value_or(kDefaultName);
    prefs.setString(kDeviceNameKey, m_deviceName);
    m_bootstrapped = true;
    m_wasSignedIn = signedIn();
    if (m_wasSignedIn)
        connect();
    notifyListeners();
    co_return;
}

void SessionState::onAccountChanged()
{
    if (!m_bootstrapped || m_disposed)
        return;
    const bool now = signedIn();
    if (now == m_wasSignedIn)
        return;
    m_wasSignedIn = now;
    if (now) {
        // A sign-in after start-up joins the account's session.
        if (!m_socket)
            connect();
        return;
    }
    // Signed out: this device stops sharing what it plays with the account
    // and stops following it.
    const bool hadSession = m_socket || m_connected || m_reconnectTimer.isActive();
    // hadSession has to be read before this call, which clears the socket, the flag and the
    // reconnect timer it is built from.
    disconnect();
    if (!hadSession)
        return;
    m_status.reset();
    notifyListeners();
}

// Drops an earlier socket and opens a new one, ending either with the publish timer running or,
// after a failure reported during open(), with no retry scheduled. The name hides
// QObject::connect, so signal connections in this class are written with the QObject prefix.
void SessionState::connect()
{
    if (m_disposed || !signedIn() || !m_api || !m_api->token())
        return;
    disconnect();

    const QUrl address = socketAddress(m_api->base(), *m_api->token(), m_deviceId, m_deviceName);
    const QString scheme = address.scheme();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxFrameBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxFrameBytes));
    m_socket = socket;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            fireAndForget(handleMessage(text));
    });
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket]() {
        if (socket != m_socket)
            return;
        const QList<QByteArray> frames = std::exchange(m_pending, {});
        for (const QByteArray &frame : frames)
            socket->sendTextMessage(QString::fromUtf8(frame));
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) { onSocketEnded(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket]() { onSocketEnded(socket); });

    m_openFailed = false;
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))) {
        m_openFailed = true;
    } else {
        // While this flag is up, onSocketEnded() only records a failure reported from inside
        // open(), which keeps it from scheduling a reconnect for a socket about to be dropped.
        m_opening = true;
        try {
            socket->open(address);
        } catch (...) {
            logSetAside(lcState, "Opening the live session socket");
            m_openFailed = true;
        }
        m_opening = false;
    }
    if (m_openFailed) {
        disconnect();
        m_status = QStringLiteral("Session failed");
        m_connected = false;
        notifyListeners();
        return;
    }

    // Set once opening has begun, before the handshake is done: send() relies on it to queue
    // frames for a socket that is still connecting.
    m_connected = true;
    m_status = QStringLiteral("Session connected");
    m_publishTimer = Scheduler::instance().periodic(kPublishIntervalMs, [this]() {
        if (isLeader && !applying())
            fireAndForget(publish());
    });
    notifyListeners();
}

// Can be called with no socket, and connect() starts with it. Queued frames are discarded along
// with the socket, so they are not sent on the next one.
void SessionState::disconnect()
{
    m_publishTimer.cancel();
    m_reconnectTimer.cancel();
    m_pending.clear();
    if (QWebSocket *socket = m_socket.data()) {
        m_socket = nullptr;
        // Its end is not this object's any more: no end handling, no reconnect.
        QObject::disconnect(socket, nullptr, this, nullptr);
        try {
            socket->close();
        } catch (...) {
            logSetAside(lcState, "Closing the live session socket");
        }
        socket->deleteLater();
    }
    m_connected = false;
}

void SessionState::onSocketEnded(QWebSocket *socket)
{
    if (socket != m_socket)
        return;
    // The socket's own texts may quote its address, and so the token.
    const QString token = currentToken();
    qCDebug(lcState).noquote() << "Live session socket ended:" << int(socket->closeCode())
                               << scrubbed(socket->closeReason(), token) << "/" << scrubbed(socket->errorString(), token);
    if (m_opening) {
        // Reported while opening: the caller treats it as a failure to open.
        m_openFailed = true;
        return;
    }
    // One end per socket: the error and the close of one loss are one end.
    QObject::disconnect(socket, nullptr, this, nullptr);
    m_connected = false;
    m_pending.clear();
    notifyListeners();
    m_reconnectTimer.cancel();
    // m_socket keeps pointing at the ended socket until connect() replaces it. The sign-in is
    // checked here and again in connect(), because the account can sign out during the delay.
    if (signedIn() && !m_disposed)
        m_reconnectTimer = Scheduler::instance().singleShot(kReconnectDelayMs, [this]() { connect(); });
}

// Runs on the timer, after a local toggle and after a remote command. A follower, or a device busy
// applying a state, sends nothing, so a received state is not echoed back.
QCoro::Task<> SessionState::publish()
{
    if (!isLeader || applying() || !m_player)
        co_return;
    std::optional<QString> lyricsLang;
    if (m_auth)
        lyricsLang = m_auth->lyricsDisplayLang().value_or(QStringLiteral("auto"));
    QPointer<SessionState> self(this);
    const std::optional<JsonMap> snapshot = co_await m_player->waveSnapshot(lyricsLang);
    if (!self || !snapshot)
        co_return;
    // The snapshot was taken for a leader that is not applying a state.
    JsonMap message;
    message.insert(QStringLiteral("type"), QStringLiteral("publish"));
    for (auto it = snapshot->constBegin(); it != snapshot->constEnd(); ++it)
        message.insert(it.key(), it.value());
    send(message);
}

QCoro::Task<> SessionState::remote(QString type)
{
    JsonMap message;
    message.insert(QStringLiteral("type"), type);
    send(message);
    co_return;
}

void SessionState::send(const JsonMap &message)
{
    QWebSocket *socket = m_socket.data();
    if (!socket)
        return;
    try {
        const QByteArray frame = Json::write(message);
        // A connected socket sends at once, an opening one queues, and an ended one drops the
        // frame. With 32 frames waiting, a 33rd pushes out the oldest, so the newest state
        // survives.
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->sendTextMessage(QString::fromUtf8(frame));
        } else if (socket->state() != QAbstractSocket::UnconnectedState && m_connected) {
            if (m_pending.size() >= kMaxPendingFrames)
                m_pending.removeFirst();
            m_pending.append(frame);
        }
    } catch (...) {
        logSetAside(lcState, "Sending on the live session socket");
    }
}

// Gives the state map a message carries: the nested state of a devices message, nothing for
// errors, pongs and remote commands, and the message itself for any other type or none.
std::optional<JsonMap> SessionState::stateOf(const JsonMap &message)
{
    const JsonValue type = message.value(QStringLiteral("type"));
    if (type.isString()) {
        const QString name = type.toString();
        if (name == QLatin1String("error") || name == QLatin1String("pong") || isRemoteCommand(name))
            return std::nullopt;
        if (name == QLatin1String("devices")) {
            const JsonValue state = message.value(QStringLiteral("state"));
            if (!state.isMap())
                return std::nullopt;
            return state.toMap();
        }
    }
    return message;
}

QCoro::Task<> SessionState::handleMessage(QString text)
{
    if (m_disposed)
        co_return;
    const std::optional<JsonValue> decoded = Json::parse(text.toUtf8(), kMaxFrameBytes);
    if (!decoded || !decoded->isMap())
        co_return;
    const JsonValue type = decoded->toMap().value(QStringLiteral("type"));
    if (type.isString() && isRemoteCommand(type.toString())) {
        // Only the leader plays for the session; a follower's player waits
        // for the leader's next state.
        if (isLeader)
            co_await carryOut(type.toString());
        co_return;
    }
    const std::optional<JsonMap> state = stateOf(decoded->toMap());
    if (!state)
        co_return;
    // Numbers each state so an older apply that resumes late can tell it was overtaken: if state 2
    // arrives while 1 is still being followed, 1 no longer equals m_received and leaves the status
    // alone.
    const quint64 serial = ++m_received;
    const JsonValue leaderValue = state->value(QStringLiteral("leader_device_id"));
    const std::optional<QString> leader = leaderValue.isString() ? std::optional<QString>(leaderValue.toString()) : std::nullopt;
    isLeader = leader && *leader == m_deviceId;
    if (isLeader) {
        notifyListeners();
        co_return;
    }

    // Another device leads: play what it plays.
    QPointer<SessionState> self(this);
    // A count and not a flag, because applies can overlap: the first to finish must leave the
    // other still counted. A failed apply falls through to the decrement as well.
    ++m_applying;
    try {
        co_await follow(*state, serial);
        if (!self)
            co_return;
        if (serial == m_received)
            m_status = QStringLiteral("Following ") + leader.value_or(QStringLiteral("leader"));
    } catch (...) {
        logSetAside(lcState, "Applying a live session state");
        if (!self)
            co_return;
    }
    --m_applying;
    notifyListeners();
}

QCoro::Task<> SessionState::follow(JsonMap state, quint64 serial)
{
    if (!m_player || !m_api)
        co_return;
    // Read and checked first: a malformed state fails here, as a full apply would.
    const SessionSnapshot::Session received = SessionSnapshot::read(state, *m_api);
    const std::optional<NowPlaying> &now = m_player->nowPlaying();
    bool same = false;
    if (now && received.isChannel()) {
        same = now->channel.slug == *received.channelSlug;
    } else if (now && !received.isChannel() && !received.tracks.isEmpty()) {
        const QList<Track> queue = m_player->queue();
        // Clamped so that an index outside the list would still pick an entry: 7 with three tracks
        // becomes 2, and -1 becomes 0. The list is known to be non-empty here, which the upper
        // bound needs.
        const int index = std::clamp(received.queueIndex, 0, int(received.tracks.size()) - 1);
        same = queue.size() == received.tracks.size() && m_player->currentIndex() == index
            && now->track.id == received.tracks.at(index).id;
        for (int i = 0; same && i < queue.size(); ++i)
            same = queue.at(i).id == received.tracks.at(i).id;
    }
    // Applying the whole session again would disturb playback, so a matching queue or channel
    // skips it and only position and play state are adjusted below.
    if (!same) {
        co_await m_player->applyWaveSession(std::move(state));
        co_return;
    }
    QPointer<SessionState> self(this);
    QPointer<PlayerState> player(m_player);
    if (std::abs(player->position() - received.positionMs) > kResyncToleranceMs) {
        co_await player->seekTo(received.positionMs);
        // A newer state has its own say on play and pause.
        if (!self || !player || serial != m_received)
            co_return;
    }
    // Compares the play intent, not the engine's flag, so toggle() below is reached only with the
    // intent off, where it means play.
    if (received.isPlaying == player->wantPlaying())
        co_return;
    if (received.isPlaying) {
        QCoro::Task<> resuming = player->toggle();
        co_await std::move(resuming);
    } else {
        QCoro::Task<> pausing = player->pauseOnly();
        co_await std::move(pausing);
    }
}

QCoro::Task<> SessionState::carryOut(QString command)
{
    if (!m_player)
        co_return;
    QPointer<SessionState> self(this);
    QPointer<PlayerState> player(m_player);
    try {
        if (command == QLatin1String("skip")) {
            QCoro::Task<> skipping = player->skip();
            co_await std::move(skipping);
        } else if (command == QLatin1String("pause")) {
            // A repeated pause or play changes nothing, since the intent is checked first;
            // toggle() would otherwise turn a second play into a pause.
            if (player->wantPlaying()) {
                QCoro::Task<> pausing = player->pauseOnly();
                co_await std::move(pausing);
            }
        } else if (command == QLatin1String("play")) {
            if (!player->wantPlaying()) {
                QCoro::Task<> resuming = player->toggle();
                co_await std::move(resuming);
            }
        }
    } catch (...) {
        logSetAside(lcState, "Carrying out a live session command");
    }
    if (!self)
        co_return;
    // The followers hear of it at once rather than at the next tick.
    co_await publish();
}

void SessionState::dispose()
{
    m_disposed = true;
    disconnect();
    // Drops the connections others made to the changed signal, so listeners connected until now
    // hear nothing more from this object.
    QObject::disconnect(this, &Observable::changed, nullptr, nullptr);
}
