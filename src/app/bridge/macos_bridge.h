#pragma once
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class ApiClient;
class Engine;
#include "platform/messenger.h"
class LocalLibraryState;
class LocalPlayerState;
class MethodChannel;
class PlayerState;
struct MethodCall;

// The app's end of the "calimora/macos" channel to the host program: carries
// out the commands the host sends (transport, menus, opened files) and keeps
// the host told of what plays. One per process.
class MacosDesktopBridge : public QObject {
    Q_OBJECT
public:
    explicit MacosDesktopBridge(QObject *parent = nullptr);
    ~MacosDesktopBridge() override;

    static MacosDesktopBridge &instance();

    // Always stores the four objects; the first time only, installs the
    // channel's one call handler on the engine's messenger.
    QCoro::Task<> bind(Engine *engine, ApiClient *api, LocalLibraryState *localLibrary, LocalPlayerState *localPlayer,
                       PlayerState *player);
    bool bound() const { return !m_messenger.isNull(); }

    // Set by the app shell while it exists.
    std::function<void(int tab)> onNavigate;
    std::function<QCoro::Task<>()> onStudio;

    static constexpr int localTab = 4;
    static constexpr int settingsTab = 5;

    // Answers one call from the host (the channel's handler).
    QCoro::Task<QVariant> handle(MethodCall call);

private:
    QPointer<ApiClient> m_api;
    QPointer<PlayerState> m_player;
    QPointer<LocalPlayerState> m_localPlayer;
    QPointer<LocalLibraryState> m_localLibrary;
    std::unique_ptr<MethodChannel> m_channel;
    QPointer<Messenger> m_messenger;
};
