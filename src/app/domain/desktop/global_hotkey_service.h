#pragma once
#include "domain/desktop/hotkey.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// The outcome of registering one hotkey.
struct HotkeyRegistration {
    bool ok = false;
    QString reason; // why it failed; empty on success

    static HotkeyRegistration success() { return {true, QString()}; }
    static HotkeyRegistration failure(QString why) { return {false, std::move(why)}; }
};

// One hotkey to register, with what the desktop may show for it and what
// runs on key-down.
struct HotkeyRequest {
    Hotkey hotkey;
    QString description; // "Play / Pause", ...; may be empty
    std::function<void()> onKeyDown;
};

// System-wide hotkeys: keys that reach the program while another application
// has the focus. Each registered hotkey runs its handler on key-down, on the
// UI thread.
class GlobalHotkeyService : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit GlobalHotkeyService(QObject *parent = nullptr) : QObject(parent) {}
    ~GlobalHotkeyService() override = default;

    // What serves the hotkeys: "XDG desktop portal", "X11", "none".
    virtual QString name() const = 0;
    // Releases every hotkey this service registered.
    virtual QCoro::Task<> unregisterAll() = 0;
    // Registers one hotkey; a failure says why (a key combination taken by
    // another application, no way to grab keys on this desktop...).
    virtual QCoro::Task<HotkeyRegistration> registerHotkey(Hotkey hotkey, Handler onKeyDown) = 0;
    // Registers the hotkeys one after another and stops at the first that
    // fails: one result per hotkey tried, the failure last. Those before it
    // stay registered, those after it are not. A service that binds a whole
    // set at once (the portal) does it in one step here.
    virtual QCoro::Task<QList<HotkeyRegistration>> registerInOrder(QList<HotkeyRequest> requests);

    // The service this session offers: the desktop portal's GlobalShortcuts
    // where the session bus has it, else X11 key grabs when $DISPLAY
    // connects, else a service whose registrations all fail.
    // CLM_GLOBAL_HOTKEYS=portal|x11|none picks one instead.
    static QCoro::Task<std::unique_ptr<GlobalHotkeyService>> forSession();
};

// Where no service can be had: every registration fails with the reason.
class NullHotkeyService : public GlobalHotkeyService {
    Q_OBJECT
public:
    explicit NullHotkeyService(QString reason, QObject *parent = nullptr)
        : GlobalHotkeyService(parent), m_reason(std::move(reason))
    {
    }
    QString name() const override { return QStringLiteral("none"); }
    QCoro::Task<> unregisterAll() override { co_return; }
    QCoro::Task<HotkeyRegistration> registerHotkey(Hotkey, Handler) override
    {
        co_return HotkeyRegistration::failure(m_reason);
    }

private:
    QString m_reason;
};
