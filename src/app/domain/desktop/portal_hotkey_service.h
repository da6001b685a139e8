#pragma once
#include "domain/desktop/global_hotkey_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QVariantMap>

#include <memory>

// One shortcut as the portal carries it: (id, properties).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)
class QDBusArgument;
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

// Global hotkeys through the XDG desktop portal's GlobalShortcuts interface
// on the session bus. The program's hotkeys live in one portal session;
// registerInOrder binds a whole list in one request, and a single
// registration binds the set again with the new one added. A hotkey counts
// as registered when the portal's answer lists it. The desktop may ask the
// user to confirm or change the keys: the preferred trigger is a wish.
class PortalHotkeyService : public GlobalHotkeyService {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *kInterface = "org.freedesktop.portal.GlobalShortcuts";

    // A service on `bus` when the portal there offers GlobalShortcuts (its
    // `version` property answers); none otherwise.
    static QCoro::Task<std::unique_ptr<PortalHotkeyService>> connect(QDBusConnection bus);
    ~PortalHotkeyService() override;

    QString name() const override { return QStringLiteral("XDG desktop portal"); }
    QCoro::Task<> unregisterAll() override;
    QCoro::Task<HotkeyRegistration> registerHotkey(Hotkey hotkey, Handler onKeyDown) override;
    QCoro::Task<QList<HotkeyRegistration>> registerInOrder(QList<HotkeyRequest> requests) override;

    // The portal's trigger text of a hotkey ("CTRL+LOGO+n"); empty when a
    // key or modifier has no name there.
    static QString preferredTrigger(const Hotkey &hotkey);
    // Makes PortalShortcut and lists of it known to the bus library.
    static void registerTypes();
    // How long the portal may take to answer one request (the user may be
    // asked to confirm the keys meanwhile).
    static constexpr qint64 kResponseTimeoutMs = 60000;

public Q_SLOTS:
    // The portal's Activated signal (the bus library calls only public slots).
    void onActivated(const QDBusMessage &signal);

private:
    struct Bound {
        QString id;
        QString label;
        QString trigger;
        QString description;
        Handler handler;
    };
    // What one BindShortcuts came to: the ids the desktop bound, or why it
    // failed as a whole.
    struct BindOutcome {
        QStringList boundIds;
        QString failure;
    };
    explicit PortalHotkeyService(QDBusConnection bus);
    static Bound boundFor(const Hotkey &hotkey, const QString &description, Handler handler);
    QCoro::Task<BindOutcome> bindAll(QList<Bound> wanted);
    QCoro::Task<QString> ensureSession();
    void closeSession();

    QDBusConnection m_bus;
    QString m_session; // the session's object path; empty while none
    QList<Bound> m_bound;
    int m_generation = 0;
};
