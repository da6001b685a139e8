/*
 * Works in two cached stages. capture() renders what lies under the surface, blurs it and keeps
 * the cut-out as the backdrop; paintEvent() combines that with the tint inside the rounded outline
 * and reuses the result until it is stale. A new tint or radius therefore only redoes the second
 * stage, while a new sigma, size or position goes through refresh() for a new capture.
 */
#include "ui/kit/backdrop_blur.h"

#include "ui/kit/painting.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

BackdropBlur::BackdropBlur(QWidget *parent) : QWidget(parent) {}

void BackdropBlur::renderBeneath(QImage &target, QWidget *top, const QRect &source)
{
    // From the window down to this surface: each ancestor paints itself, then
    // its children that lie below the branch holding this surface. Nothing
    // above the surface (its own children included) is drawn.
    QList<QWidget *> chain;
    // Ordered from the window inwards and without the window itself: for window > page > this, the
    // chain is page, this.
    for (QWidget *w = this; w && w != top; w = w->parentWidget())
        chain.prepend(w);
    QWidget *ancestor = top;
    auto draw = [&](QWidget *w, QWidget::RenderFlags flags) {
        const QRect inTop(w->mapTo(top, QPoint(0, 0)), w->size());
        const QRect part = inTop.intersected(source);
        if (part.isEmpty())
            return;
        // The same part in the widget's own coordinates. A widget at (40,10) sized 100x50 under a
        // source starting at (60,0) is drawn from its local (20,0) to (0,10) in the target.
        const QRect local(part.topLeft() - inTop.topLeft(), part.size());
        w->render(&target, part.topLeft() - source.topLeft(), QRegion(local), flags);
    };
    for (QWidget *branch : std::as_const(chain)) {
        // Without DrawChildren, because the loop below picks which children to draw.
        draw(ancestor, QWidget::DrawWindowBackground);
        // Qt keeps child widgets in stacking order, lowest first, so stopping at the branch leaves
        // out everything above it.
        for (QObject *object : ancestor->children()) {
            if (object == branch)
                break;
            auto *sibling = qobject_cast<QWidget *>(object);
            if (sibling && sibling->isVisible() && !sibling->isWindow())
                draw(sibling, QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
        ancestor = branch;
    }
}

void BackdropBlur::setSigma(qreal sigma)
{
    m_sigma = qMax<qreal>(0, sigma);
    refresh();
}

void BackdropBlur::setTint(const QColor &tint)
{
    m_tint = tint;
    m_faceStale = true;
    update();
}

void BackdropBlur::setRadius(qreal radius)
{
    m_radius = radius;
    m_faceStale = true;
    update();
}

void BackdropBlur::refresh()
{
    // A show, move and resize in the same turn share one capture, taken once the geometry has
    // settled.
    if (m_pending)
        return;
    m_pending = true;
    QPointer<BackdropBlur> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (!self)
            return;
        self->m_pending = false;
        self->capture();
    });
}

void BackdropBlur::capture()
{
    if (m_capturing)
        return;
    // Dropping the old backdrop leaves paintEvent() with the tint alone; the next show or resize
    // asks for a new capture.
    if (m_sigma <= 0 || !isVisible() || width() <= 0 || height() <= 0) {
        m_backdrop = QImage();
        m_faceStale = true;
        update();
        return;
    }
    QWidget *top = window();
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    // A margin around the area keeps the blur from fading at the edges.
    const int margin = int(m_sigma * 2);
    // With sigma 12 the margin is 24 pixels a side, less where the window ends.
    const QRect source = area.adjusted(-margin, -margin, margin, margin).intersected(top->rect());
    QImage grabbed(source.size(), QImage::Format_ARGB32_Premultiplied);
    grabbed.fill(Qt::transparent);
    m_capturing = true;
    renderBeneath(grabbed, top, source);
    m_capturing = false;
    const QImage blurredSource = Painting::blurred(grabbed, m_sigma);
    // Cuts the margin off again: an area at (10,50) with a source starting at (0,26) is copied
    // from (10,24).
    m_backdrop = blurredSource.copy(QRect(area.topLeft() - source.topLeft(), area.size()));
    m_faceStale = true;
    update();
}

void BackdropBlur::paintEvent(QPaintEvent *)
{
    if (m_capturing)
        return;
    // The surface inside its rounded outline is drawn once into an image;
    // a repaint of any part of it (a child's, a corner's) is then a copy.
    const qreal dpr = devicePixelRatioF();
    // Sizes are compared in device pixels, so moving to a screen of another scale also rebuilds
    // the face: 200x100 at 1.5 needs 300x150.
    if (m_faceStale || m_face.size() != size() * dpr) {
        m_face = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_face.setDevicePixelRatio(dpr);
        m_face.fill(Qt::transparent);
        QPainter face(&m_face);
        face.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Painting::roundedRect(QRectF(rect()), m_radius);
        face.setClipPath(shape);
        if (!m_backdrop.isNull())
            face.drawImage(rect(), m_backdrop);
        if (m_tint.isValid())
            face.fillPath(shape, m_tint);
        m_faceStale = false;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_face);
}

void BackdropBlur::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void BackdropBlur::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void BackdropBlur::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    refresh();
}
