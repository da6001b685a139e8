/*
 * Converts icon images between QImage and the byte layout used on the bus, and teaches QtDBus to
 * write and read the icon and tool-tip structures. Each pair of stream operators handles the
 * fields in the same order, and that order forms the D-Bus signature: a change to one operator
 * must be made in the other too.
 */
#include "status_notifier_types.h"

#include <QDBusMetaType>
#include <QtEndian>

StatusIconPixmap StatusIconPixmap::fromImage(const QImage &image)
{
    // After this each pixel is one quint32 of the form 0xAARRGGBB, whatever format the image came
    // in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusIconPixmap pixmap;
    pixmap.width = argb.width();
    pixmap.height = argb.height();
    // Widening before the multiplication keeps the product out of int range limits. A 2 x 2 image
    // takes 16 bytes; a null image takes none and skips the loops.
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    uchar *out = reinterpret_cast<uchar *>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // The byte order is the same on every host: opaque red, 0xffff0000, becomes ff ff 00
            // 00.
            qToBigEndian<quint32>(line[x], out);
            out += 4;
        }
    }
    return pixmap;
}

QImage StatusIconPixmap::toImage() const
{
    // The loops below trust width and height, so the byte count must match them exactly: 2 x 2
    // needs 16 bytes, and 15 or 17 give a null image.
    if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData());
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qFromBigEndian<quint32>(in);
            in += 4;
        }
    }
    return image;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusIconPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusIconPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusToolTip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.iconPixmaps << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusToolTip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.iconPixmaps >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

void registerStatusNotifierTypes()
{
    // A local static is initialised once, even when threads call together, so later calls skip the
    // registration.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusIconPixmap>();
        qDBusRegisterMetaType<StatusIconPixmaps>();
        qDBusRegisterMetaType<StatusToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}
