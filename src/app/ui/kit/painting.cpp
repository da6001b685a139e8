/*
 * Builds colours, gradients, rounded paths and blurred images, and draws shadows and cropped
 * images. A shadow passes through three stages: its shape is rendered black at device resolution,
 * blurImage softens that mask, and the mask is tinted and drawn. Two process-wide caches keep the
 * softened and the tinted images, so a repeated shadow costs one image draw. They have no lock, so
 * shadows must be drawn from one thread at a time.
 */
#include "ui/kit/painting.h"

#include <QCache>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {
// One horizontal and one vertical pass of a box blur of `radius` over a
// premultiplied ARGB image, in place.
void boxBlurPass(QImage &image, int radius)
{
    if (radius <= 0)
        return;
    const int w = image.width(), h = image.height();
    // The pass writes into the pixels it reads, so each line is copied here first; otherwise the
    // window would pick up values already blurred.
    std::vector<quint32> line(size_t(qMax(w, h)));
    const int window = 2 * radius + 1;
    auto blurLine = [&](auto get, auto set, int length) {
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](quint32 p, int sign) {
            sum[0] += sign * int(p & 0xff);
            sum[1] += sign * int((p >> 8) & 0xff);
            sum[2] += sign * int((p >> 16) & 0xff);
            sum[3] += sign * int((p >> 24) & 0xff);
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = get(i);
        // Positions past either end repeat the edge pixel, so the window holds 2 * radius + 1
        // samples everywhere and the divisor stays constant.
        auto at = [&](int i) { return line[size_t(qBound(0, i, length - 1))]; };
        for (int i = -radius; i <= radius; ++i)
            add(at(i), 1);
        // The sum slides instead of being rebuilt, so the cost per pixel does not grow with the
        // radius. With radius 1, the values 0, 0, 255, 0, 0 become 0, 85, 85, 85, 0.
        for (int i = 0; i < length; ++i) {
            set(i, quint32(sum[0] / window) | quint32(sum[1] / window) << 8 | quint32(sum[2] / window) << 16
                       | quint32(sum[3] / window) << 24);
            add(at(i - radius), -1);
            add(at(i + radius + 1), 1);
        }
    };
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        blurLine([row](int i) { return row[i]; }, [row](int i, quint32 v) { row[i] = v; }, w);
    }
    for (int x = 0; x < w; ++x) {
        blurLine([&image, x](int i) { return reinterpret_cast<const quint32 *>(image.constScanLine(i))[x]; },
                 [&image, x](int i, quint32 v) { reinterpret_cast<quint32 *>(image.scanLine(i))[x] = v; }, h);
    }
}

// Three box blurs whose combined variance matches a Gaussian of `sigma`. Past
// a sigma of 4 a half-size copy blurs with half the sigma; the result is
// scaled back up, where the loss of detail does not show. Box radii are whole
// pixels of the copy; `smooth` blends the results of the two radii around the
// exact one, so that the blur grows steadily with sigma (shadows whose blur is
// animated would otherwise jump from one radius to the next).
QImage blurImage(const QImage &source, qreal sigma, bool smooth)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || image.isNull())
        return image;
    int scale = 1;
    // A sigma of 10 halves to 5 and then 2.5, giving a scale of 4. Halving stops before either
    // side would drop below 4 pixels.
    while (sigma / scale > 4 && image.width() / (scale * 2) >= 4 && image.height() / (scale * 2) >= 4)
        scale *= 2;
    QImage work = scale > 1 ? image.scaled(image.size() / scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                            : image;
    const qreal s = sigma / scale;
    const qreal exact = std::sqrt(s * s + 1) - 0.5;
    if (!smooth || exact <= 1) {
        const int radius = qMax(1, int(std::lround(exact)));
        for (int pass = 0; pass < 3; ++pass)
            boxBlurPass(work, radius);
    } else {
        const int lower = int(std::floor(exact));
        const double t = exact - lower;
        QImage wider = work;
        wider.detach();
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurPass(work, lower);
            boxBlurPass(wider, lower + 1);
        }
        // The fraction becomes a weight out of 256: an exact radius of 2.25 gives 64, so a quarter
        // of the result comes from radius 3. Adding 128 before the shift rounds to nearest.
        const int w8 = int(std::lround(t * 256));
        for (int y = 0; y < work.height(); ++y) {
            auto *a = reinterpret_cast<quint32 *>(work.scanLine(y));
            const auto *b = reinterpret_cast<const quint32 *>(wider.constScanLine(y));
            for (int x = 0; x < work.width(); ++x) {
                quint32 mixed = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const int ca = int((a[x] >> shift) & 0xff), cb = int((b[x] >> shift) & 0xff);
                    mixed |= quint32((ca * (256 - w8) + cb * w8 + 128) >> 8) << shift;
                }
                a[x] = mixed;
            }
        }
    }
    if (scale > 1)
        work = work.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return work;
}

// Blurred alpha masks of shapes, reused while a shape keeps its size.
QCache<QString, QImage> &maskCache()
{
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    return cache;
}

// The same masks in an opaque colour: a shadow whose alpha breathes draws one
// of these at an opacity instead of tinting a copy on every frame.
QCache<QString, QImage> &tintedCache()
{
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    return cache;
}
} // namespace

// Interpolates straight, not premultiplied, channels: halfway from opaque red to transparent black
// is a dark red at half alpha.
QColor Painting::mix(const QColor &a, const QColor &b, double t)
{
    const QColor x = a.toRgb(), y = b.toRgb();
    auto lerp = [t](float from, float to) { return from + (to - from) * float(t); };
    return QColor::fromRgbF(lerp(x.redF(), y.redF()), lerp(x.greenF(), y.greenF()), lerp(x.blueF(), y.blueF()),
                            lerp(x.alphaF(), y.alphaF()));
}

QColor Painting::withAlpha(const QColor &color, double alpha)
{
    QColor out = color;
    out.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    return out;
}

QLinearGradient Painting::linearGradient(QPointF from, QPointF to, const QList<QColor> &colors,
                                         const QList<qreal> &stops)
{
    QLinearGradient gradient(from, to);
    const qsizetype n = colors.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Stops count only when there is one per colour; any other number falls back to even
        // spacing, so three colours land at 0, 0.5 and 1. A single colour goes to 0, which avoids
        // dividing by zero.
        const qreal at = stops.size() == n ? stops[i] : (n == 1 ? 0.0 : qreal(i) / qreal(n - 1));
        gradient.setColorAt(qBound<qreal>(0, at, 1), colors[i]);
    }
    return gradient;
}

QLinearGradient Painting::verticalGradient(const QRectF &rect, const QList<QColor> &colors, const QList<qreal> &stops)
{
    return linearGradient(rect.topLeft(), rect.bottomLeft(), colors, stops);
}

QPainterPath Painting::roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath Painting::roundedRect(const QRectF &rect, qreal topLeft, qreal topRight, qreal bottomRight,
                                   qreal bottomLeft)
{
    // No radius may pass half the shorter side, or neighbouring arcs could overlap: in a 100 by 20
    // box, 16 becomes 10.
    const qreal limit = qMin(rect.width(), rect.height()) / 2;
    const qreal tl = qMin(topLeft, limit), tr = qMin(topRight, limit), br = qMin(bottomRight, limit),
                bl = qMin(bottomLeft, limit);
    QPainterPath path;
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    // Angles count counterclockwise from three o'clock, so a sweep of -90 runs clockwise like the
    // edges. A zero radius leaves a sharp corner.
    if (tr > 0)
        path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QImage Painting::blurred(const QImage &source, qreal sigma) { return blurImage(source, sigma, false); }

void Painting::drawShadow(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blurRadius,
                          QPointF offset, qreal spread)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    const qreal sigma = sigmaForRadius(blurRadius);
    // Three sigmas hold nearly all of the blur. A blur radius of 10 gives a sigma of about 6.27,
    // so with a spread of 2 the margin is 21 + 1 = 22.
    const int margin = int(std::ceil(sigma * 3 + spread)) + 1;
    const QRectF bounds = shape.boundingRect();
    const QRect area = bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    // The mask depends only on the shape relative to its bounds, the blur and the spread.
    QString key = QStringLiteral("%1x%2/%3/%4/%5/")
                      .arg(area.width())
                      .arg(area.height())
                      .arg(qRound(sigma * 4))
                      .arg(qRound(spread * 4))
                      .arg(dpr);
    // Points are taken relative to the area, in quarter pixels, so a shape moved by whole pixels
    // finds the same entry.
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        key += QString::number(qRound((e.x - area.left()) * 4)) + QLatin1Char(',')
            + QString::number(qRound((e.y - area.top()) * 4)) + QLatin1Char(';');
    }
    // Alpha stays out of the key and is applied as painter opacity, so a fading shadow reuses one
    // image. It multiplies the caller's opacity, restored after the draw: 0.5 with a colour alpha
    // of 0.4 draws at 0.2.
    const QColor opaque = QColor::fromRgb(color.rgb());
    const QString tintedKey = key + QString::number(opaque.rgb(), 16);
    if (const QImage *cached = tintedCache().object(tintedKey)) {
        const qreal opacity = painter.opacity();
        painter.setOpacity(opacity * color.alphaF());
        painter.drawImage(QPointF(area.topLeft()) + offset, *cached);
        painter.setOpacity(opacity);
        return;
    }
    QImage tinted;
    if (const QImage *cached = maskCache().object(key)) {
        tinted = *cached;
    } else {
        QImage raw(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        raw.fill(Qt::transparent);
        {
            QPainter p(&raw);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.translate(-area.topLeft());
            if (spread > 0) {
                // Half of a stroke lies inside the outline, so a pen twice the spread wide grows
                // the shape by the spread.
                QPen pen(Qt::black, spread * 2);
                pen.setJoinStyle(Qt::RoundJoin);
                p.strokePath(shape, pen);
            }
            p.fillPath(shape, Qt::black);
        }
        // The mask is in device pixels, so sigma is scaled too. The ratio set afterwards makes it
        // draw at its logical size again.
        tinted = blurImage(raw, sigma * dpr, true);
        tinted.setDevicePixelRatio(dpr);
        // Stored before tinting, so the black mask can serve other colours.
        maskCache().insert(key, new QImage(tinted), qsizetype(tinted.sizeInBytes()));
    }
    {
        QPainter p(&tinted);
        // SourceIn takes the fill's colour and keeps the mask's alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(), QSizeF(tinted.size()) / dpr), opaque);
    }
    // QCache deletes an image costlier than its whole limit at once, so the draw below uses the
    // local copy.
    tintedCache().insert(tintedKey, new QImage(tinted), qsizetype(tinted.sizeInBytes()));
    const qreal opacity = painter.opacity();
    painter.setOpacity(opacity * color.alphaF());
    painter.drawImage(QPointF(area.topLeft()) + offset, tinted);
    painter.setOpacity(opacity);
}

int Painting::shadowChangeSteps(double alpha0, qreal blur0, double alpha1, qreal blur1, qreal visibleFrom)
{
    // Across a straight edge a blurred shape's coverage is a Gaussian's
    // cumulative profile: ½·erfc(d / (σ√2)) at a distance d outside the edge.
    const qreal s0 = qMax<qreal>(sigmaForRadius(blur0), 0.01), s1 = qMax<qreal>(sigmaForRadius(blur1), 0.01);
    // Four sigmas outside the edge, coverage is about 0.00003, far below one colour step.
    const qreal reach = 4 * qMax(s0, s1) + 1;
    double most = 0;
    for (qreal d = visibleFrom; d <= reach; d += 0.25) {
        const double c0 = 0.5 * std::erfc(d / (s0 * M_SQRT2)), c1 = 0.5 * std::erfc(d / (s1 * M_SQRT2));
        most = qMax(most, std::abs(alpha1 * c1 - alpha0 * c0));
    }
    // With equal blurs, visibleFrom 0 and alpha going from 0.2 to 0.3, the largest change is 0.05,
    // or 12.75 levels, giving 13. The tiny subtraction stops rounding noise from adding a step.
    return int(std::ceil(most * 255.0 - 1e-9));
}

void Painting::drawImageFilling(QPainter &painter, const QPainterPath &shape, const QImage &image)
{
    if (image.isNull())
        return;
    const QRectF box = shape.boundingRect();
    // Expanding covers the box and lets one side overhang: a 200 by 100 image in a 50 by 50 box
    // becomes 100 by 50, and the clip cuts 25 from each side.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    painter.save();
    painter.setClipPath(shape);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
    painter.restore();
}
