#include "backdrop_blur.h"

#include "painting.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {
// Swallows the paint events of one widget and everything inside it while the
// window beneath it is rendered.
class PaintBlocker : public QObject {
public:
    explicit PaintBlocker(QWidget *root) : m_root(root) { qApp->installEventFilter(this); }
    ~PaintBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        return widget == m_root || m_root->isAncestorOf(widget);
    }

private:
    QWidget *m_root;
};
} // namespace

BackdropBlur::BackdropBlur(QWidget *parent) : QWidget(parent) {}

void BackdropBlur::setSigma(qreal sigma)
{
    m_sigma = qMax<qreal>(0, sigma);
    refresh();
}

void BackdropBlur::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void BackdropBlur::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void BackdropBlur::refresh()
{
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
    if (m_sigma <= 0 || !isVisible() || width() <= 0 || height() <= 0) {
        m_backdrop = QImage();
        update();
        return;
    }
    QWidget *top = window();
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    // A margin around the area keeps the blur from fading at the edges.
    const int margin = int(m_sigma * 2);
    const QRect source = area.adjusted(-margin, -margin, margin, margin).intersected(top->rect());
    QImage grabbed(source.size(), QImage::Format_ARGB32_Premultiplied);
    grabbed.fill(Qt::transparent);
    m_capturing = true;
    {
        PaintBlocker blocker(this);
        top->render(&grabbed, QPoint(), QRegion(source), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    m_capturing = false;
    const QImage blurredSource = Painting::blurred(grabbed, m_sigma);
    m_backdrop = blurredSource.copy(QRect(area.topLeft() - source.topLeft(), area.size()));
    update();
}

void BackdropBlur::paintEvent(QPaintEvent *)
{
    if (m_capturing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Painting::roundedRect(QRectF(rect()), m_radius);
    painter.setClipPath(shape);
    if (!m_backdrop.isNull())
        painter.drawImage(rect(), m_backdrop);
    if (m_tint.isValid())
        painter.fillPath(shape, m_tint);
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
