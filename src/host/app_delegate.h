#pragma once
#include "platform/method_channel.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class Engine;
class QMainWindow;

// The host program's delegate: installs the File and Controls menus, points
// the Settings item at the app, owns the "calimora/macos" channel (attached
// one event-loop turn after launch), answers the app's "showWindow" and hands
// files opened with the program to the app as "openPaths". Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static const QString kChannelName;

    explicit AppDelegate(Engine &engine, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch steps: queue `attachChannel` for the next turn of the event
    // loop, then install the menus and wire the Settings item.
    void applicationDidFinishLaunching();

    // Creates the channel on the engine's messenger (host side) when the
    // engine has a main window, attaches the bridge and installs the handler.
    void attachChannel();

    void installCalimoraMenus();
    void wirePreferencesMenu();

    // Shows the main window (restored when minimised), raises and activates it.
    void showMainWindow();

    // Files named on the command line at launch: held, and sent as one
    // "openPaths" once the channel exists and the app answers it.
    void holdLaunchPaths(const QStringList &paths);
    // Files opened while running (a second launch): sent at once when the app
    // can take them (else held as above), then the window comes forward. An
    // empty list only brings the window forward.
    void openPaths(const QStringList &paths);

    std::shared_ptr<MethodChannel> channel() const { return m_channel; }

    // What answers "Mini Player" and "Menu Bar Controls" (the program points
    // the first at the floating mini panel); while empty the item does nothing.
    std::function<void()> onMiniPlayer;
    std::function<void()> onStatusPopover;

private:
    // Sends a method at once, without awaiting the reply, when the channel
    // exists; otherwise nothing happens.
    void send(const QString &method, const QVariant &arguments = {});
    void forwardHeldPaths();
    void claim(const QKeySequence &sequence);
    static QCoro::Task<QVariant> answer(QPointer<AppDelegate> self, MethodCall call);

    QPointer<Engine> m_engine;
    std::shared_ptr<MethodChannel> m_channel;
    QStringList m_heldPaths;
    QList<QKeySequence> m_claimed;
    bool m_menusInstalled = false;
};
