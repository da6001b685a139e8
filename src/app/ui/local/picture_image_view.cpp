/*
 * Decodes a picture on a worker thread and paints it fitted to the widget, with optional zoom and
 * pan. setPath() resets the view state and starts a decode; the result returns to the
 * application's thread, where it is accepted only if no newer decode has begun. What is drawn
 * follows from the image, m_zoom and m_pan through pictureRect(). Wheel, mouse and keys change
 * zoom and pan through setZoom() and panBy(), which end in clampPan() so the limits hold.
 */
#include "ui/local/picture_image_view.h"

#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/local/picture_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kCaptionInset = 8;
constexpr int kBrokenIconSize = 64;
} // namespace

PictureImageView::PictureImageView(QWidget *parent) : QWidget(parent), m_generation(std::make_shared<int>(0))
{
    setObjectName(QStringLiteral("pictureImageView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 120);
}

// Makes results that are still on their way stale, as a newer path would.
PictureImageView::~PictureImageView() { ++*m_generation; }

// One thread shared by all views, so decodes run one after another. A replaced decode is not
// interrupted, only its result is dropped. The pool is owned by the application object, which must
// exist at the first call.
QThreadPool &PictureImageView::pool()
{
    static QThreadPool *instance = []() {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return *instance;
}

void PictureImageView::setPath(const QString &path)
{
    // The same file is not decoded again, whether it is still loading, shown or broken. An empty
    // path passes once, so that startDecode() can mark the view as loaded.
    if (path == m_path && (m_loaded || !path.isEmpty()))
        return;
    m_path = path;
    m_image = QImage();
    m_loaded = false;
    m_zoom = 1.0;
    m_pan = {};
    startDecode();
    update();
}

void PictureImageView::setZoomable(bool zoomable)
{
    m_zoomable = zoomable;
    setFocusPolicy(zoomable ? Qt::StrongFocus : Qt::NoFocus);
    if (!zoomable)
        setZoom(1.0);
}

QString PictureImageView::caption() const { return QFileInfo(m_path).fileName(); }

void PictureImageView::startDecode()
{
    // Each decode carries its own number; raising the shared counter makes earlier ones stale.
    const int generation = ++*m_generation;
    if (m_path.isEmpty()) {
        // Without a path the view counts as loaded with a null image, so the broken-image sign
        // appears. The loaded signal is not emitted here.
        m_loaded = true;
        return;
    }
    // The task holds only weak references, so a running decode does not keep the counter or the
    // view alive.
    std::weak_ptr<int> alive = m_generation;
    QPointer<PictureImageView> self(this);
    const QString path = m_path;
    pool().start([self, alive, generation, path]() {
        const QImage image = PictureFiles::decode(path, QSize(kDecodeBound, kDecodeBound));
        QPointer<PictureImageView> target = self;
        // Posted to the application object rather than the view, because the view may be destroyed
        // while the worker is decoding. The widget is then touched only in the application's
        // thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [target, alive, generation, image]() {
                const std::shared_ptr<int> live = alive.lock();
                if (!target || !live || *live != generation)
                    return;
                target->m_image = image;
                target->m_loaded = true;
                target->clampPan();
                target->update();
                // Emitted last, so that receivers already see the new image size.
                Q_EMIT target->loaded();
            },
            Qt::QueuedConnection);
    });
}

// The size at zoom 1. Pictures smaller than the view are enlarged to fit as well.
QSizeF PictureImageView::fitSize() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    return QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
}

QRectF PictureImageView::pictureRect() const
{
    const QSizeF shown = fitSize() * m_zoom;
    const QPointF centre = QRectF(rect()).center() + m_pan;
    return QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

// Allows a shift of half the overhang on each side. A picture fitted to 800 x 450 in an 800 x 600
// view is 1000 x 562.5 at zoom 1.25, so x may move by 100 either way and y stays centred. At zoom
// 1 this always brings the pan back to zero.
void PictureImageView::clampPan()
{
    const QSizeF shown = fitSize() * m_zoom;
    const double maxX = std::max(0.0, (shown.width() - width()) / 2);
    const double maxY = std::max(0.0, (shown.height() - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -maxX, maxX));
    m_pan.setY(std::clamp(m_pan.y(), -maxY, maxY));
}

void PictureImageView::setZoom(double zoom, QPointF anchor)
{
    const double next = std::clamp(zoom, 1.0, kMaxZoom);
    if (next == m_zoom)
        return;
    // Keep the picture point under the anchor where it is.
    const QPointF centre = QRectF(rect()).center();
    // The distance from the picture's centre to the anchor grows with the zoom, and the pan makes
    // up the difference. In a view 800 wide with no pan, going from 1 to 2 at x 600 turns a
    // distance of 200 into 400, so the pan becomes -200.
    const QPointF fromCentre = anchor - (centre + m_pan);
    m_pan = anchor - centre - fromCentre * (next / m_zoom);
    // Set before clampPan(), which computes its limits from m_zoom.
    m_zoom = next;
    clampPan();
    update();
}

void PictureImageView::panBy(QPointF delta)
{
    m_pan += delta;
    clampPan();
    update();
}

void PictureImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // While decoding, neither the picture nor the caption is drawn.
    if (!m_loaded)
        return;
    if (m_image.isNull()) {
        const QRectF icon(QRectF(rect()).center() - QPointF(kBrokenIconSize / 2.0, kBrokenIconSize / 2.0),
                          QSizeF(kBrokenIconSize, kBrokenIconSize));
        Icons::paint(p, icon, Icons::BrokenImage, QColor(158, 158, 158));
    } else {
        p.drawImage(pictureRect(), m_image);
    }
    // The caption: the file's name on a translucent dark plate.
    const QString name = caption();
    if (name.isEmpty())
        return;
    const QFont font = Fonts::font(Fonts::text(), 12);
    p.setFont(font);
    const QFontMetrics metrics(font);
    // Leaves the inset on both sides of the plate plus 8 of padding on each side of the text.
    const int maxWidth = std::max(0, width() - 2 * kCaptionInset - 16);
    const QString shown = metrics.elidedText(name, Qt::ElideMiddle, maxWidth);
    const QRectF plate(kCaptionInset, height() - kCaptionInset - metrics.height() - 8,
                       metrics.horizontalAdvance(shown) + 16, metrics.height() + 8);
    QPainterPath path;
    path.addRoundedRect(plate, 8, 8);
    p.fillPath(path, QColor(0, 0, 0, 138));
    p.setPen(Qt::white);
    p.drawText(plate, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void PictureImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The fitted size changes with the widget, so a pan that was allowed before may now be too
    // large.
    clampPan();
}

void PictureImageView::wheelEvent(QWheelEvent *event)
{
    if (!m_zoomable || m_image.isNull()) {
        QWidget::wheelEvent(event);
        return;
    }
    // One notch of a common wheel is 120 units. Finer devices send fractions, and the power makes
    // two half steps equal one full step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        setZoom(m_zoom * std::pow(kWheelStep, steps), event->position());
    event->accept();
}

void PictureImageView::mousePressEvent(QMouseEvent *event)
{
    // At fit there is nothing to pan, so the press goes on to the base class.
    if (m_zoomable && event->button() == Qt::LeftButton && m_zoom > 1.0) {
        m_dragging = true;
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PictureImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        panBy(event->position() - m_dragFrom);
        // Moving the start point along makes each delta relative to the last event. After the
        // picture has hit its limit, it follows at once when the pointer turns back.
        m_dragFrom = event->position();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PictureImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_dragging = false;
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void PictureImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_zoomable || m_image.isNull()) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (m_zoom > 1.0)
        setZoom(1.0);
    else
        setZoom(2.0, event->position());
    event->accept();
}

void PictureImageView::keyPressEvent(QKeyEvent *event)
{
    // Tests just the Ctrl bit, so Ctrl+Shift works too. The equals key also zooms in, since many
    // keyboards have plus on that key with Shift.
    if (m_zoomable && (event->modifiers() & Qt::ControlModifier)) {
        const int key = event->key();
        if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
            setZoom(m_zoom * kWheelStep);
            event->accept();
            return;
        }
        if (key == Qt::Key_Minus) {
            setZoom(m_zoom / kWheelStep);
            event->accept();
            return;
        }
        if (key == Qt::Key_0) {
            setZoom(1.0);
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
