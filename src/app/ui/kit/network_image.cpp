/*
 * Loads an image for a URL in a detached coroutine and paints it scaled to the widget. Setting a
 * URL starts a new generation, and a finished load is applied only if its generation is still the
 * current one. State changes go through setState, which picks the child widget to show, repaints
 * and then signals. Painting builds the scaled pixmap on demand and keeps it until the image, the
 * size or the fit mode changes.
 */
#include "ui/kit/network_image.h"

#include "ui/kit/image_cache.h"
#include "ui/kit/painting.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"

#include <QPainter>

NetworkImage::NetworkImage(QWidget *parent) : QWidget(parent) {}

NetworkImage::~NetworkImage() = default;

void NetworkImage::setRadius(qreal radius)
{
    m_radius = radius;
    // The scaled pixmap can stay: the corners are clipped at paint time and are not part of it.
    update();
}

void NetworkImage::setPlaceholder(QWidget *placeholder)
{
    // The image owns its placeholder, so the former one is deleted at once; null just removes it.
    delete m_placeholder;
    m_placeholder = placeholder;
    if (placeholder)
        placeholder->setParent(this);
    syncChildren();
}

void NetworkImage::setFallback(QWidget *fallback)
{
    delete m_fallback;
    m_fallback = fallback;
    if (fallback)
        fallback->setParent(this);
    syncChildren();
}

void NetworkImage::setPlaceholderColor(const QColor &color)
{
    m_placeholderColor = color;
    update();
}

void NetworkImage::setUrl(const QString &url)
{
    // After a failure the same URL is let through, which makes setting it again a retry.
    if (url == m_url && m_state != State::Failed)
        return;
    m_url = url;
    m_image = QImage();
    m_scaled = QPixmap();
    // Counted up for an empty URL too, so a load under way is dropped. If A started as generation
    // 4 and B as 5, A's late result finds 4 != 5 and is ignored.
    const quint64 generation = ++m_generation;
    if (url.isEmpty()) {
        setState(State::Empty);
        return;
    }
    setState(State::Loading);
    ImageCache *cache = m_cache ? m_cache : &ImageCache::instance();
    // The size limit is handed over by value, so changing it later affects only the next load.
    fireAndForget(loadInto(QPointer<NetworkImage>(this), cache, url, m_decodeMaxSide, generation));
}

// Static, with its arguments by value, because the coroutine can outlast the widget: after the
// wait it may touch the widget only through `self`, once that has been checked.
QCoro::Task<> NetworkImage::loadInto(QPointer<NetworkImage> self, ImageCache *cache, QString url, int maxSide,
                                     quint64 generation)
{
    QImage image;
    bool failed = false;
    try {
        image = co_await cache->load(url, maxSide);
    } catch (...) {
        // The image's URL may carry a signature: the text goes through the redaction.
        logSetAside(lcUi, "Loading an image");
        failed = true;
    }
    // The widget may be gone, or showing another URL by now.
    if (!self || self->m_generation != generation)
        co_return;
    // A load that ends without an exception but with a null image counts as failed as well.
    if (failed || image.isNull()) {
        self->setState(State::Failed);
        co_return;
    }
    self->m_image = image;
    self->m_scaled = QPixmap();
    self->setState(State::Loaded);
}

void NetworkImage::setContain(bool contain)
{
    m_contain = contain;
    // Has to be dropped by hand: the paint code compares only sizes and would not notice the new
    // fit mode.
    m_scaled = QPixmap();
    update();
}

void NetworkImage::setState(State state)
{
    // Going from one loading URL to another keeps the state, yet children and painting are still
    // refreshed; only the signal is held back. It comes last, so that handlers find the widget up
    // to date.
    const bool changed = state != m_state;
    m_state = state;
    syncChildren();
    update();
    if (changed)
        Q_EMIT stateChanged(state);
}

void NetworkImage::syncChildren()
{
    // The placeholder stands in for a missing fallback. Once loaded, `shown` is null and both
    // children are hidden.
    QWidget *fallback = m_fallback ? m_fallback : m_placeholder;
    QWidget *shown = m_state == State::Loading ? m_placeholder
        : (m_state == State::Failed || m_state == State::Empty) ? fallback
                                                                : nullptr;
    for (QWidget *child : {m_placeholder, m_fallback}) {
        if (!child)
            continue;
        child->setGeometry(rect());
        child->setVisible(child == shown);
    }
}

void NetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scaled = QPixmap();
    syncChildren();
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Painting::roundedRect(QRectF(rect()), m_radius);
    if (m_state != State::Loaded || m_image.isNull()) {
        const bool childShown = (m_placeholder && m_placeholder->isVisible()) || (m_fallback && m_fallback->isVisible());
        if (!childShown) {
            const QColor fill = m_placeholderColor.isValid() ? m_placeholderColor : palette().color(QPalette::Mid);
            painter.fillPath(shape, fill);
        }
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // Works in device pixels to stay sharp: a widget of 100 x 50 at a ratio of 2 gives a target of
    // 200 x 100.
    const QSize target = (QSizeF(size()) * dpr).toSize();
    if (target.isEmpty())
        return;
    if (m_scaled.isNull() || m_scaled.size() != target) {
        const QSize iw = m_image.size();
        QImage out(target, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and in contain mode the bars beside the picture are
        // not painted over.
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_contain) {
            // Contain: scale to fit, centred on both axes.
            const double scale = qMin(double(target.width()) / iw.width(), double(target.height()) / iw.height());
            // For a 400 x 400 image in a 200 x 100 target the scale is min(0.5, 0.25) = 0.25, so
            // it is drawn 100 x 100 at x = 50.
            const QSizeF fitted(iw.width() * scale, iw.height() * scale);
            const QRectF place((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2,
                               fitted.width(), fitted.height());
            p.drawImage(place, m_image);
        } else {
            // Cover: scale to fill, crop the overflow evenly on both sides.
            const double scale = qMax(double(target.width()) / iw.width(), double(target.height()) / iw.height());
            // The crop is measured in image pixels. The same 400 x 400 image in 200 x 100 has the
            // scale 0.5, so a 400 x 200 strip is taken from y = 100.
            const QSizeF crop(target.width() / scale, target.height() / scale);
            const QRectF source((iw.width() - crop.width()) / 2, (iw.height() - crop.height()) / 2, crop.width(),
                                crop.height());
            p.drawImage(QRectF(QPointF(), QSizeF(target)), m_image, source);
        }
        p.end();
        m_scaled = QPixmap::fromImage(out);
        // Makes the pixmap draw at the widget's logical size instead of `dpr` times as large.
        m_scaled.setDevicePixelRatio(dpr);
    }
    painter.setClipPath(shape);
    painter.drawPixmap(0, 0, m_scaled);
}
