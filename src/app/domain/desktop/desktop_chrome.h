#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "domain/desktop/global_hotkey_service.h"
#include "platform/engine.h"
class QMainWindow;

// What the last registration of the global hotkeys came to, for the settings
// screen: which actions hold their hotkey, which one failed and why, and
// which service serves them.
struct HotkeyReport {
    QString service;          // the service's name; empty until one is chosen
    QStringList registered;   // in registration order
    QString failedAction;     // the action whose registration stopped the loop
    QString failure;          // why it failed
    QStringList skipped;      // stored names that are not actions of the desktop
    bool finished = false;    // the last reload has run to its end
};

// Makes the main window behave like a desktop player: its close button hides
// the window instead of ending the program, and system-wide hotkeys run the
// transport actions, show the window and toggle the host's mini player. One
// per process.
//
// Closing hides the window only where there is a way back to it: a tray, or
// the `show` hotkey registered. Elsewhere the close button minimises the
// window, so the program never runs on unreachable.
class DesktopChrome : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    explicit DesktopChrome(QObject *parent = nullptr);
    ~DesktopChrome() override;

    static DesktopChrome &instance();

    // Runs once (later calls do nothing): stores the transport actions under
    // "next", "previous" and "toggle" plus "show" and "mini", takes over the
    // window's close button and starts registering the global hotkeys (their
    // failures are ignored). Fails with StateError when there is no main
    // window to take over; it then stays uninitialised.
    //
    // The registration is not awaited: the desktop may ask the user to
    // confirm the keys, and start-up does not wait for that.
    // hotkeysReloaded() tells when it is done.
    QCoro::Task<> init(Engine *engine, Action next, Action previous, Action toggle);
    bool initialised() const { return m_initialised; }

    // The names of the stored actions, and running one (its failure ignored).
    QStringList actionNames() const { return m_actions.keys(); }
    QCoro::Task<> runAction(QString name);

    // The window's close button: hides the window.
    void onWindowClose();
    // Unregisters every global hotkey and registers the stored assignments
    // again, in their order; the first failure stops the loop (the hotkeys
    // before it stay). Failures are ignored, and told by hotkeyReport().
    QCoro::Task<> reloadHotkeys();

    // The hotkey service. When none is set before the hotkeys are first
    // registered, the session's own is chosen (GlobalHotkeyService::forSession).
    void setHotkeyService(std::unique_ptr<GlobalHotkeyService> service);
    GlobalHotkeyService *hotkeyService() const { return m_service.get(); }
    const HotkeyReport &hotkeyReport() const { return m_report; }

    // Seams. Whether the desktop has a tray to bring a hidden window back from.
    std::function<bool()> trayAvailable;
    // Whether the close button may hide the window (a way back exists); by
    // default: a tray, or the `show` hotkey registered.
    std::function<bool()> canHideOnClose;

Q_SIGNALS:
    // A reload of the hotkeys ran to its end (see hotkeyReport()).
    void hotkeysReloaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> showWindow();
    QCoro::Task<> toggleMiniPlayer();
    QCoro::Task<> ensureService();
    QCoro::Task<> startHotkeys();

    QPointer<Engine> m_engine;
    QPointer<QMainWindow> m_window;
    QHash<QString, Action> m_actions;
    std::unique_ptr<GlobalHotkeyService> m_service;
    HotkeyReport m_report;
    int m_reloads = 0;
    bool m_initialised = false;
};
