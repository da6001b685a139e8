#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

// Keeps the display awake through the desktop's org.freedesktop.ScreenSaver
// service: Inhibit gives a cookie, UnInhibit with it lets the display sleep
// again. Calls are asynchronous; a release that comes before the cookie does
// hands the cookie back as soon as it arrives. Without a session bus or the
// service nothing happens (the failure is logged at debug level).
class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    // On the session bus, when there is one.
    explicit ScreenSaverInhibitor(QString appName, QObject *parent = nullptr);
    // On `bus` (tests use a private one).
    ScreenSaverInhibitor(const QDBusConnection &bus, QString appName, QObject *parent = nullptr);
    ~ScreenSaverInhibitor() override;

    // Asks for the display to stay awake; nothing when already asked.
    void inhibit(const QString &reason);
    // Lets the display sleep again; nothing when not asked.
    void release();

    // Whether the display is wanted awake.
    bool wanted() const { return m_wanted; }
    // The cookie the service gave and that is not yet handed back.
    std::optional<uint> cookie() const { return m_cookie; }
    // Whether an Inhibit call waits for its answer.
    bool pending() const { return m_pending; }

Q_SIGNALS:
    // The cookie arrived or was handed back.
    void cookieChanged();

private:
    void unInhibit(uint cookie);

    std::optional<QDBusConnection> m_bus;
    QString m_appName;
    bool m_wanted = false;
    bool m_pending = false;
    std::optional<uint> m_cookie;
};
