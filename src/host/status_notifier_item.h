#pragma once
#include "status_notifier_types.h"

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class StatusNotifierAdaptor;

// The program's icon in the desktop's tray, as a StatusNotifierItem of our
// own on the session bus (service "org.kde.StatusNotifierItem-<pid>-1",
// object /StatusNotifierItem). Unlike the toolkit's tray icon it reports the
// wheel and can carry a text beside the icon. It registers with the
// session's StatusNotifierWatcher, and again each time a watcher appears;
// it counts as shown only while a watcher that reports a tray host has it.
// Every bus call it makes is asynchronous.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kObjectPath = "/StatusNotifierItem";
    static constexpr const char *kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *kWatcherPath = "/StatusNotifierWatcher";

    explicit StatusNotifierItem(QDBusConnection bus, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the object and the service name on the bus and looks for a
    // watcher. False when the connection refuses.
    bool start();
    const QString &serviceName() const { return m_serviceName; }
    // Registered with a watcher that reports a tray host.
    bool shown() const { return m_shown; }

    // What the tray shows. Each setter announces its change (NewIcon,
    // NewToolTip, NewTitle, XAyatanaNewLabel) only when the value differs.
    void setIcon(const QString &iconName, const QList<QImage> &images);
    void setToolTip(const QString &title, const QString &description = QString());
    void setTitle(const QString &title);
    void setLabel(const QString &label);

    const QString &iconName() const { return m_iconName; }
    const StatusIconPixmaps &iconPixmaps() const { return m_pixmaps; }
    const StatusToolTip &toolTip() const { return m_toolTip; }
    const QString &title() const { return m_title; }
    const QString &label() const { return m_label; }
    QString id() const { return QStringLiteral("calimora-music"); }
    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString status() const { return QStringLiteral("Active"); }

    // One "Scroll" call of the tray is one wheel step; as deltas of a
    // scroll event: sideways ±2 (a positive delta gives dx > 0), up and down
    // ±1 (a positive delta is up). A zero delta or an unknown orientation
    // gives no step.
    static QPointF stepOf(int delta, const QString &orientation);

    // Called by the adaptor for the tray's requests.
    void requestActivate(int x, int y);
    void requestContextMenu(int x, int y);
    void requestScroll(int delta, const QString &orientation);

Q_SIGNALS:
    // A plain click on the icon, at that point of the screen (0, 0 when the
    // tray does not say).
    void activated(QPoint at);
    void contextMenuRequested(QPoint at);
    void scrolled(double dx, double dy);
    void shownChanged(bool shown);

private Q_SLOTS:
    // The watcher says a tray host came or went.
    void hostsChanged();

private:
    void registerWithWatcher();
    void askForHost();
    void setShown(bool shown);
    void watcherGone();

    QDBusConnection m_bus;
    StatusNotifierAdaptor *m_adaptor;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_serviceName;
    QString m_iconName;
    StatusIconPixmaps m_pixmaps;
    StatusToolTip m_toolTip;
    QString m_title;
    QString m_label;
    bool m_objectRegistered = false;
    bool m_registered = false;
    bool m_shown = false;
    // Counts registrations, so that the answer to an older one is dropped.
    quint64 m_attempt = 0;
};
