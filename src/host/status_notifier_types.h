#pragma once
#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

// The image and tool-tip structures of a tray item on the bus.

// One icon image: width, height and the pixels as ARGB32 in network byte
// order, row by row (D-Bus "(iiay)").
struct StatusIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    static StatusIconPixmap fromImage(const QImage &image);
    // The pixels back as an image (tests, and hosts of our own).
    QImage toImage() const;
};
using StatusIconPixmaps = QList<StatusIconPixmap>;

// "(sa(iiay)ss)": icon name, icon images, title and description.
struct StatusToolTip {
    QString iconName;
    StatusIconPixmaps iconPixmaps;
    QString title;
    QString description;
};

QDBusArgument &operator<<(QDBusArgument &argument, const StatusIconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusIconPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusToolTip &tip);

// Makes the types known to the bus once; safe to call again.
void registerStatusNotifierTypes();

Q_DECLARE_METATYPE(StatusIconPixmap)
Q_DECLARE_METATYPE(StatusIconPixmaps)
Q_DECLARE_METATYPE(StatusToolTip)
