/*
 * Paints a cover, or the icon in its place, into a transparent square, working in device pixels
 * until the end.
 */
#include "cover_image.h"

#include "touch_bar_model.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

QImage roundedCover(const QImage &cover, int side, qreal radius, qreal dpr)
{
    const int pixels = int(std::ceil(side * dpr));
    const QImage source = cover.isNull() ? TouchBarModel::appIconImage(pixels) : cover;
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, pixels, pixels), radius * dpr, radius * dpr);
    painter.setClipPath(clip);
    // A side of 30 at ratio 2 gives 60 pixels; a 200 by 100 cover becomes 60 by 30, placed 15
    // down.
    const QSize fitted = source.size().scaled(pixels, pixels, Qt::KeepAspectRatio);
    const QRect target(QPoint((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2), fitted);
    painter.drawImage(target, source);
    painter.end();
    // Set after painting, or the painter would scale the coordinates by dpr again.
    out.setDevicePixelRatio(dpr);
    return out;
}
