#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

#include "platform/engine.h"
class QMainWindow;

// Makes the main window behave like a desktop player: its close button hides
// the window (when the desktop has a tray to bring it back from) instead of
// ending the program, and system-wide hotkeys run the transport actions, show
// the window and toggle the host's mini player. One per process.
class DesktopChrome : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    explicit DesktopChrome(QObject *parent = nullptr);
    ~DesktopChrome() override;

    static DesktopChrome &instance();

    // Runs once (later calls do nothing): stores the transport actions under
    // "next", "previous" and "toggle" plus "show" and "mini", takes over the
    // window's close button and registers the global hotkeys (their failures
    // are ignored). Fails with StateError when there is no main window to
    // take over; it then stays uninitialised.
    QCoro::Task<> init(Engine *engine, Action next, Action previous, Action toggle);
    bool initialised() const { return m_initialised; }

    // The names of the stored actions, and running one (its failure ignored).
    QStringList actionNames() const { return m_actions.keys(); }
    QCoro::Task<> runAction(QString name);

    // The window's close button: hides the window.
    void onWindowClose();
    // Unregisters every global hotkey and registers the assignments again.
    QCoro::Task<> reloadHotkeys();

    // Seams. Whether the desktop has a tray to bring a hidden window back from
    // (without one, closing the window ends the program as usual).
    std::function<bool()> trayAvailable;
    // Registers one system-wide hotkey for an action; false when it cannot.
    // There is no hotkey service on this platform yet, so every registration
    // reports failure.
    std::function<bool(const QString &action)> registerHotkey;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> showWindow();
    QCoro::Task<> toggleMiniPlayer();

    QPointer<Engine> m_engine;
    QPointer<QMainWindow> m_window;
    QHash<QString, Action> m_actions;
    QStringList m_registered;
    bool m_initialised = false;
};
