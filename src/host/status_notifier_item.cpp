/*
 * Puts a tray item on the given bus and keeps it registered while tray watchers come and go.
 * start() exports the object, claims a service name and calls registerWithWatcher(); a good answer
 * leads to askForHost(), whose answer decides setShown(). The counter m_attempt ties each answer
 * to the registration it belongs to. Setters store a value and announce it through the adaptor,
 * and the tray then reads it back through the getters. Clicks and wheel steps arrive in the
 * request methods and leave as signals.
 */
#include "status_notifier_item.h"

#include "platform/log.h"
#include "status_notifier_adaptor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

namespace {
constexpr const char *kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char *kProductTitle = "Calimora Music";

// Runs `done` with the reply once the call has finished, while `context` lives.
template<typename Done>
void whenAnswered(QObject *context, const QDBusPendingCall &call, Done done)
{
    // The watcher is a child of `context`, which is also the receiver of the connection. Once the
    // item is destroyed the callback can no longer run, which is why `done` may capture the item's
    // `this`.
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done]() {
        // This runs inside the watcher's own signal, so it must not be deleted at once. With
        // deleteLater() the reply can still be read on the next line.
        watcher->deleteLater();
        done(watcher->reply());
    });
}
} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_title(QString::fromLatin1(kProductTitle))
{
    // The bus must know the structure types before a property of these types is read, so this
    // comes before start() can export the object.
    registerStatusNotifierTypes();
    m_adaptor = new StatusNotifierAdaptor(this);
    // Only the starting value is shared: setTitle() later leaves the tool tip alone, and
    // setToolTip() leaves the title alone.
    m_toolTip.title = m_title;
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Undoes only the steps of start() that succeeded: the name is stored and the flag set after
    // the bus has agreed.
    if (!m_serviceName.isEmpty())
        m_bus.unregisterService(m_serviceName);
    if (m_objectRegistered)
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool StatusNotifierItem::start()
{
    if (!m_bus.isConnected())
        return false;
    // The object goes on the bus before the name, so whoever sees the name appear can already read
    // the properties. If the name is then refused, the object stays exported until the destructor
    // removes it.
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
        qCDebug(lcDesktop) << "Tray item object not registered:" << m_bus.lastError().message();
        return false;
    }
    m_objectRegistered = true;
    // The process id keeps two running instances apart: process 4321 asks for
    // "org.kde.StatusNotifierItem-4321-1".
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!m_bus.registerService(name)) {
        qCDebug(lcDesktop) << "Tray item name not registered:" << m_bus.lastError().message();
        return false;
    }
    m_serviceName = name;

    // The watcher may come later, go, and come back (a panel restarting).
    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), m_bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { watcherGone(); });
    // This connection looks the slot up by its text at run time. Renaming hostsChanged() or moving
    // it out of the slots section would still compile, but the signal would no longer arrive.
    m_bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                  QString::fromLatin1(kWatcherInterface), QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(hostsChanged()));
    m_bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                  QString::fromLatin1(kWatcherInterface), QStringLiteral("StatusNotifierHostUnregistered"), this,
                  SLOT(hostsChanged()));
    // The service watcher reports only later changes, so a tray that is already running is reached
    // by this direct call. Without one the call gets an error reply, and serviceRegistered tries
    // again later.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    // A new number makes all answers still under way stale. If the watcher restarts while attempt
    // 1 is pending, attempt 2 begins, and the late answer finds 1 != 2 and is dropped.
    const quint64 attempt = ++m_attempt;
    // Until the new answer arrives, hostsChanged() has no effect. m_shown keeps its last value
    // meanwhile, so a quick new registration causes no shownChanged.
    m_registered = false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                       QString::fromLatin1(kWatcherPath),
                                                       QString::fromLatin1(kWatcherInterface),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // A missing watcher is not started for us: the tray is the desktop's.
    call.setAutoStartService(false);
    whenAnswered(this, m_bus.asyncCall(call), [this, attempt](const QDBusMessage &reply) {
        if (attempt != m_attempt)
            return;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qCDebug(lcDesktop) << "No tray to show the icon in:" << reply.errorMessage();
            setShown(false);
            return;
        }
        m_registered = true;
        // Being registered is not enough to be visible: a watcher can run without a host that
        // draws the icons.
        askForHost();
    });
}

void StatusNotifierItem::askForHost()
{
    if (!m_registered)
        return;
    // The number is read but not raised, since this question belongs to the current registration.
    // Several may be pending under one number when hosts come and go.
    const quint64 attempt = m_attempt;
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                      QString::fromLatin1(kWatcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    whenAnswered(this, m_bus.asyncCall(get), [this, attempt](const QDBusMessage &reply) {
        if (attempt != m_attempt)
            return;
        // Properties.Get wraps its result in a variant, hence the two steps of unpacking. An error
        // reply or a missing argument counts as "no host".
        const bool host = reply.type() == QDBusMessage::ReplyMessage &&
                          reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
        setShown(m_registered && host);
    });
}

void StatusNotifierItem::hostsChanged()
{
    askForHost();
}

void StatusNotifierItem::watcherGone()
{
    // Drops answers still under way; a late one could otherwise report the icon as shown after the
    // watcher has left.
    ++m_attempt;
    m_registered = false;
    setShown(false);
}

void StatusNotifierItem::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged(shown);
}

void StatusNotifierItem::setIcon(const QString &iconName, const QList<QImage> &images)
{
    // The images are converted first, so that the comparison below is made on the very bytes the
    // tray would get.
    StatusIconPixmaps pixmaps;
    for (const QImage &image : images)
        pixmaps.append(StatusIconPixmap::fromImage(image));
    if (iconName == m_iconName && pixmaps.size() == m_pixmaps.size()) {
        bool same = true;
        // Height needs no check: the byte count is width * height * 4, so equal bytes and equal
        // width give equal height. Width does need one, as 2 x 8 and 4 x 4 images both have 64
        // bytes.
        for (qsizetype i = 0; same && i < pixmaps.size(); ++i)
            same = pixmaps[i].bytes == m_pixmaps[i].bytes && pixmaps[i].width == m_pixmaps[i].width;
        if (same)
            return;
    }
    m_iconName = iconName;
    m_pixmaps = pixmaps;
    m_toolTip.iconName = iconName;
    Q_EMIT m_adaptor->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString &title, const QString &description)
{
    if (title == m_toolTip.title && description == m_toolTip.description)
        return;
    m_toolTip.title = title;
    m_toolTip.description = description;
    Q_EMIT m_adaptor->NewToolTip();
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT m_adaptor->NewTitle();
}

void StatusNotifierItem::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT m_adaptor->XAyatanaNewLabel(label, QString());
}

// Only the sign of the delta counts: 120 and 15 with "vertical" both give (0, 1), and -15 with
// "Horizontal" gives (-2, 0).
QPointF StatusNotifierItem::stepOf(int delta, const QString &orientation)
{
    if (delta == 0)
        return {};
    // One call is one notch of the wheel, whatever its delta: sideways it
    // must pass the scroll rule's threshold of 1.5, up and down its 0.2.
    if (orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0)
        return {delta > 0 ? 2.0 : -2.0, 0.0};
    if (orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) == 0)
        return {0.0, delta > 0 ? 1.0 : -1.0};
    return {};
}

void StatusNotifierItem::requestActivate(int x, int y)
{
    Q_EMIT activated(QPoint(x, y));
}

void StatusNotifierItem::requestContextMenu(int x, int y)
{
    Q_EMIT contextMenuRequested(QPoint(x, y));
}

void StatusNotifierItem::requestScroll(int delta, const QString &orientation)
{
    const QPointF step = stepOf(delta, orientation);
    // A real step has one axis that is not zero, so a null point can only mean "no step".
    if (step.isNull())
        return;
    Q_EMIT scrolled(step.x(), step.y());
}
