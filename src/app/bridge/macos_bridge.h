#pragma once
#include "bridge/cloud_lyric_line.h"
#include "bridge/now_playing_map.h"
#include "platform/messenger.h"
#include "platform/scheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class Engine;
class LocalLibraryState;
class LocalPlayerState;
class MethodChannel;
class PlayerState;
struct MethodCall;

// The app's end of the "calimora/macos" channel to the host program: carries
// out the commands the host sends (transport, seek, volume, queue, menus,
// opened files) and keeps the host told of what plays. One per process.
//
// The host learns what plays through debounced pushes: a player's change
// asks for one within 80 ms, a once-a-second tick within 250 ms (the latest
// request's delay wins). One push runs at a time; it sends a full map when
// anything but the position changed, a progress-only map when only the
// whole-second position moved, nothing when nothing changed, and one
// "clearNowPlaying" when neither player has anything current.
class MacosDesktopBridge : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kImmediateDelayMs = 80;
    static constexpr qint64 kNormalDelayMs = 250;
    static constexpr qint64 kTickMs = 1000;
    static inline const QString kChannel = QStringLiteral("calimora/macos");
    static inline const QString kClear = QStringLiteral("clear");

    explicit MacosDesktopBridge(QObject *parent = nullptr);
    ~MacosDesktopBridge() override;

    static MacosDesktopBridge &instance();

    // Always stores the four objects and follows the players' changes. The
    // first time for an engine: installs the channel's one call handler on
    // its messenger, starts the 1 s ticker and asks for a push at once.
    QCoro::Task<> bind(Engine *engine, ApiClient *api, LocalLibraryState *localLibrary, LocalPlayerState *localPlayer,
                       PlayerState *player);
    bool bound() const { return m_bound; }

    // Set by the app shell while it exists.
    std::function<void(int tab)> onNavigate;
    std::function<QCoro::Task<>()> onStudio;

    static constexpr int localTab = 4;
    static constexpr int settingsTab = 5;

    // Answers one call from the host (the channel's handler). Bad arguments
    // give a "bad-args" error reply, unknown methods "unimplemented".
    QCoro::Task<QVariant> handle(MethodCall call);

    // Asks for a push: within 80 ms when immediate, else 250 ms.
    void requestPush(bool immediate);

    // What the pushes last sent (tests and diagnostics).
    const std::optional<QString> &lastFullSignature() const { return m_lastFullSignature; }
    const CloudLyricLine &lyrics() const { return m_lyrics; }

private:
    void listen();
    void drain();
    void push();
    void pushLocal();
    void pushCloud();
    void pushClear();
    void sendPayload(NowPlayingPayload payload);
    void send(QString method, QVariant arguments);

    QCoro::Task<> seek(QVariant arguments);
    QCoro::Task<> seekRelative(QVariant arguments);
    QCoro::Task<> stop();
    QCoro::Task<> setVolume(QVariant arguments);
    QCoro::Task<> playQueueIndex(QVariant arguments);
    QCoro::Task<> reorderQueue(QVariant arguments);
    QCoro::Task<> openPaths(QVariant arguments);

    QPointer<ApiClient> m_api;
    QPointer<PlayerState> m_player;
    QPointer<LocalPlayerState> m_localPlayer;
    QPointer<LocalLibraryState> m_localLibrary;
    QMetaObject::Connection m_playerListener;
    QMetaObject::Connection m_localListener;

    std::shared_ptr<MethodChannel> m_channel;
    QPointer<Messenger> m_messenger;

    bool m_bound = false;
    Timer m_pushTimer;
    Timer m_ticker;
    std::optional<QString> m_lastFullSignature;
    std::optional<QString> m_lastBaseSignature;
    bool m_pushInFlight = false;
    bool m_pushPending = false;
    bool m_pushImmediate = false;
    CloudLyricLine m_lyrics;
    QString m_lastQueueSignature;
};
