/*
 * Shows pages at a fractional position, counted in pages, and moves between them. Drags, animation
 * steps and jumps all go through setPosition, which clamps the value, lays the pages out and
 * reports a change of the rounded page. The end of a drag and the wheel only choose a target page
 * and let the animation lead there. With a builder, the layout step also creates the pages near
 * the position and drops those far from it.
 */
#include "ui/kit/pager.h"

#include "ui/kit/drag_gesture.h"
#include "ui/kit/tween_animation.h"

#include <QWheelEvent>

#include <cmath>

Pager::Pager(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation),
      m_drag(new DragGesture(this, orientation == Qt::Horizontal ? DragGesture::Axis::Horizontal
                                                                 : DragGesture::Axis::Vertical)),
      m_animation(new TweenAnimation(this))
{
    // A drag takes over from a running animation; otherwise both would set the position in turn.
    connect(m_drag, &DragGesture::started, this, [this]() { m_animation->stop(); });
    connect(m_drag, &DragGesture::updated, this, [this](QPointF delta, QPointF) { onDragUpdate(delta); });
    connect(m_drag, &DragGesture::ended, this, &Pager::onDragEnd);
    connect(m_drag, &DragGesture::cancelled, this, [this]() { animateToPage(int(std::lround(m_position))); });
    connect(m_animation, &TweenAnimation::valueChanged, this, [this](double value) { setPosition(value); });
}

Pager::~Pager() = default;

void Pager::clearPages()
{
    for (QWidget *page : std::as_const(m_built)) {
        // Deletion waits for the event loop, so the old page is hidden now to keep it from showing
        // until then.
        page->hide();
        page->deleteLater();
    }
    m_built.clear();
}

void Pager::setPageBuilder(int count, std::function<QWidget *(int)> builder)
{
    m_animation->stop();
    clearPages();
    m_fixed = false;
    m_builder = std::move(builder);
    m_count = qMax(0, count);
    // With three pages left, a position of 4 becomes 2; with none it becomes 0.
    m_position = qBound(0.0, m_position, double(qMax(0, m_count - 1)));
    layoutPages();
    const int rounded = int(std::lround(m_position));
    if (rounded != m_reported) {
        m_reported = rounded;
        Q_EMIT pageChanged(rounded);
    }
}

void Pager::setPages(const QList<QWidget *> &pages)
{
    m_animation->stop();
    clearPages();
    m_fixed = true;
    m_builder = {};
    m_count = int(pages.size());
    for (int i = 0; i < m_count; ++i) {
        pages[i]->setParent(this);
        m_built.insert(i, pages[i]);
    }
    m_position = qBound(0.0, m_position, double(qMax(0, m_count - 1)));
    // Brought up to date without a signal: unlike setPageBuilder, replacing fixed pages does not
    // emit pageChanged.
    m_reported = int(std::lround(m_position));
    layoutPages();
}

double Pager::extent() const { return m_orientation == Qt::Horizontal ? width() : height(); }

void Pager::setPosition(double position)
{
    m_position = qBound(0.0, position, double(qMax(0, m_count - 1)));
    // The layout comes before the signal, so the widget for the reported page has been asked for
    // and placed when handlers run.
    layoutPages();
    const int rounded = int(std::lround(m_position));
    if (rounded != m_reported) {
        m_reported = rounded;
        Q_EMIT pageChanged(rounded);
    }
}

void Pager::jumpToPage(int index)
{
    // Without this the next animation step would pull the position away from the page jumped to.
    m_animation->stop();
    setPosition(index);
}

void Pager::animateToPage(int index, qint64 ms, QEasingCurve curve)
{
    index = qBound(0, index, qMax(0, m_count - 1));
    m_animation->setDuration(ms);
    m_animation->setEasing(curve);
    m_animation->start(m_position, index);
}

bool Pager::isDragging() const { return m_drag->isDragging(); }

void Pager::setDragEnabled(bool enabled) { m_drag->setEnabled(enabled); }

void Pager::onDragUpdate(QPointF delta)
{
    // The drag distance is divided by this, so a pager without a size ignores drags. At a width of
    // 400, a drag of -100 moves the position forward by 0.25.
    const double size = extent();
    if (size <= 0)
        return;
    const double along = m_orientation == Qt::Horizontal ? delta.x() : delta.y();
    // Dragging the content towards the start shows the next page.
    setPosition(m_position - along / size);
}

void Pager::onDragEnd(QPointF velocity)
{
    const double v = m_orientation == Qt::Horizontal ? velocity.x() : velocity.y();
    // A fling shifts the position by half a page before rounding, so it reaches the next page in
    // its direction: from 1.2, a fling forward gives 1.7 and page 2, a fling back gives 0.7 and
    // page 1. A slow release just rounds.
    double target = m_position;
    if (v < -kFlingVelocity)
        target += 0.5;
    else if (v > kFlingVelocity)
        target -= 0.5;
    animateToPage(int(std::lround(target)));
}

void Pager::layoutPages()
{
    const double size = extent();
    const int w = width(), h = height();
    if (m_count == 0)
        return;
    // At position 1.5 pages 1 and 2 are in view and 0 to 3 are kept built; at exactly 2, only page
    // 2 is in view and 1 to 3 are kept.
    const int first = int(std::floor(m_position));
    const int last = int(std::ceil(m_position));
    // Build the pages in view and their neighbours; drop far ones.
    if (!m_fixed && m_builder) {
        for (auto it = m_built.begin(); it != m_built.end();) {
            if (it.key() < first - 1 || it.key() > last + 1) {
                it.value()->hide();
                it.value()->deleteLater();
                it = m_built.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = qMax(0, first - 1); i <= qMin(m_count - 1, last + 1); ++i) {
            if (!m_built.contains(i)) {
                QWidget *page = m_builder(i);
                // A builder may return null; nothing is stored then, and it is asked again at the
                // next layout.
                if (!page)
                    continue;
                page->setParent(this);
                m_built.insert(i, page);
            }
        }
    }
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        // At position 1.5 and a width of 400, page 1 lies at -200 and page 2 at 200.
        const double offset = (it.key() - m_position) * size;
        QWidget *page = it.value();
        const bool inView = it.key() >= first && it.key() <= last;
        if (m_orientation == Qt::Horizontal)
            page->setGeometry(int(std::lround(offset)), 0, w, h);
        else
            page->setGeometry(0, int(std::lround(offset)), w, h);
        // Neighbours are built ahead but stay hidden until they come into view.
        page->setVisible(inView && size > 0);
    }
}

void Pager::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A horizontal pager ignores purely vertical wheel movement and leaves it to its parent, such
    // as a scrolling list around it.
    const int along = m_orientation == Qt::Horizontal ? (delta.x() != 0 ? delta.x() : 0) : delta.y();
    if (along == 0 || m_count == 0 || m_drag->isDragging()) {
        event->ignore();
        return;
    }
    event->accept();
    // Fine-grained devices send small steps, which add up here: three of 40 turn one page.
    // Whatever exceeds 120 is dropped, so one event turns one page at most.
    m_wheel += along;
    if (std::abs(m_wheel) < 120)
        return;
    // Scrolling down (negative delta) turns to the next page.
    const int step = m_wheel < 0 ? 1 : -1;
    m_wheel = 0;
    // While an animation runs, its target counts, not the page now in view: a second notch during
    // the move from 0 to 1 leads on to 2.
    const int from = m_animation->isRunning() ? int(std::lround(m_animation->target())) : m_reported;
    animateToPage(from + step);
}

void Pager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The position is kept in pages, not pixels, so the same page stays in view at the new size.
    layoutPages();
}
