/*
 * Answers the tray's property reads and method calls on D-Bus by passing them to the
 * StatusNotifierItem given at construction. Reads fetch the item's current value, so nothing is
 * cached here. Activate, ContextMenu and Scroll go to the item's request methods, which turn them
 * into its own signals. Change signals run the other way: the item emits them on this adaptor.
 */
#include "status_notifier_adaptor.h"

#include "status_notifier_item.h"

StatusNotifierAdaptor::StatusNotifierAdaptor(StatusNotifierItem *item) : QDBusAbstractAdaptor(item), m_item(item)
{
    // Setters of the item announce their changes through these signals.
    setAutoRelaySignals(false);
}

QString StatusNotifierAdaptor::category() const
{
    return m_item->category();
}

QString StatusNotifierAdaptor::id() const
{
    return m_item->id();
}

QString StatusNotifierAdaptor::title() const
{
    return m_item->title();
}

QString StatusNotifierAdaptor::status() const
{
    return m_item->status();
}

QString StatusNotifierAdaptor::iconName() const
{
    return m_item->iconName();
}

StatusIconPixmaps StatusNotifierAdaptor::iconPixmap() const
{
    return m_item->iconPixmaps();
}

StatusToolTip StatusNotifierAdaptor::toolTip() const
{
    return m_item->toolTip();
}

QDBusObjectPath StatusNotifierAdaptor::menu() const
{
    // The name trays know for "no exported menu": they send ContextMenu.
    return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU"));
}

QString StatusNotifierAdaptor::label() const
{
    return m_item->label();
}

QString StatusNotifierAdaptor::labelGuide() const
{
    // The item sends the same empty guide with XAyatanaNewLabel, so the property and the signal
    // agree.
    return QString();
}

void StatusNotifierAdaptor::Activate(int x, int y)
{
    m_item->requestActivate(x, y);
}

void StatusNotifierAdaptor::SecondaryActivate(int, int)
{
    // A middle click does nothing.
}

void StatusNotifierAdaptor::ContextMenu(int x, int y)
{
    m_item->requestContextMenu(x, y);
}

void StatusNotifierAdaptor::Scroll(int delta, const QString &orientation)
{
    m_item->requestScroll(delta, orientation);
}
