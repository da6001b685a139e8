/*
 * Renders a widget offscreen into a transparent image and writes images to PNG in memory, giving a
 * null image or empty bytes on failure.
 */
#include "ui/kit/view_capture.h"

#include <QBuffer>
#include <QWidget>

QImage ViewCapture::capture(QWidget *widget, qreal pixelRatio)
{
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    pixelRatio = qBound<qreal>(0.25, pixelRatio, 4.0);
    // A widget that was never shown has not met its style yet.
    widget->ensurePolished();
    // A 100 by 50 widget at ratio 2 gets 200 by 100 pixels; the device pixel ratio then lets it
    // paint in logical coordinates.
    QImage image((QSizeF(widget->size()) * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QByteArray ViewCapture::encodePng(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}
