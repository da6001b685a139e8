/*
 * Lays rows out by hand inside a scrolled content widget and reorders them by dragging. The
 * gesture's signals set m_from, the index of the lifted row, or -1 when none is; most methods
 * branch on it. Pointer moves and ticker frames both end in layoutRows, which derives the lifted
 * row's top and its drop slot afresh from the pointer and the scroll position. m_rows keeps its
 * old order until release, when onDragEnd moves the entry and emits the result.
 */
#include "ui/kit/reorder_list.h"

#include "ui/kit/animation_ticker.h"
#include "ui/kit/drag_gesture.h"
#include "ui/kit/painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace {
const char *const kHandleProperty = "clm_reorder_handle";
const char *const kDraggingProperty = "clm_dragging";
} // namespace

// The widget that scrolls and holds the rows. A parent paints beneath its children, so the shadow
// and fill drawn here lie under the lifted row.
class ReorderList::Content : public QWidget {
public:
    explicit Content(ReorderList *list) : QWidget(nullptr), m_list(list) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_list->m_from < 0 || !m_list->m_liftFill.isValid())
            return;
        QWidget *row = m_list->m_rows.value(m_list->m_from);
        if (!row)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Painting::roundedRect(QRectF(row->geometry()), m_list->m_liftRadius);
        Painting::drawShadow(painter, shape, QColor(0, 0, 0, 90), 12, QPointF(0, 4));
        painter.fillPath(shape, m_list->m_liftFill);
    }

private:
    ReorderList *m_list;
};

ReorderList::ReorderList(QWidget *parent)
    : QScrollArea(parent), m_content(new Content(this)), m_drag(new DragGesture(m_content, DragGesture::Axis::Vertical)),
      m_ticker(new AnimationTicker(this))
{
    setWidget(m_content);
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_drag->setSlop(0);
    // Walks up from the pressed widget, so a press on a child of a handle, such as an icon, also
    // counts.
    m_drag->setStartFilter([](QWidget *pressed, QPointF) {
        for (QWidget *w = pressed; w; w = w->parentWidget()) {
            if (w->property(kHandleProperty).toBool())
                return true;
        }
        return false;
    });
    connect(m_drag, &DragGesture::started, this, &ReorderList::onDragStart);
    connect(m_drag, &DragGesture::updated, this, [this](QPointF, QPointF position) { onDragUpdate(position); });
    connect(m_drag, &DragGesture::ended, this, [this](QPointF) { onDragEnd(); });
    connect(m_drag, &DragGesture::cancelled, this, [this]() { endDrag(); });
    connect(m_ticker, &AnimationTicker::tick, this, &ReorderList::onFrame);
}

ReorderList::~ReorderList() = default;

void ReorderList::markHandle(QWidget *handle)
{
    handle->setProperty(kHandleProperty, true);
    handle->setCursor(Qt::OpenHandCursor);
}

void ReorderList::setLiftStyle(const QColor &fill, qreal radius)
{
    m_liftFill = fill;
    m_liftRadius = radius;
}

void ReorderList::setRows(const QList<QWidget *> &rows)
{
    // The drag must end before m_rows changes, because m_from indexes the old list. Calling
    // endDrag twice does no harm: at -1 it finds no row to reset.
    if (m_from >= 0) {
        m_drag->cancel();
        endDrag();
    }
    // Rows that are passed in again are kept. Deletion of the others waits for the event loop, so
    // a row may trigger its own replacement from one of its handlers.
    for (QWidget *old : std::as_const(m_rows)) {
        if (!rows.contains(old)) {
            old->hide();
            old->deleteLater();
        }
    }
    m_rows = rows;
    for (QWidget *row : std::as_const(m_rows)) {
        row->setParent(m_content);
        row->show();
    }
    layoutRows();
}

QList<int> ReorderList::heights() const
{
    const int w = viewport()->width();
    QList<int> out;
    out.reserve(m_rows.size());
    for (QWidget *row : m_rows) {
        const int wanted = row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
        out.append(qBound(row->minimumHeight(), wanted, row->maximumHeight()));
    }
    return out;
}

// Slot tops are summed as if the dragged row were taken out. With heights 40, 60, 50, from 0 and a
// top of 70, the slots lie at 0, 60 and 110; the distances 70, 10 and 40 give index 1. The strict
// comparison lets the upper slot win a tie.
int ReorderList::dropIndex(const QList<int> &heights, int from, double draggedTop)
{
    int best = 0;
    double bestDistance = std::abs(draggedTop);
    double slotTop = 0;
    int slot = 0;
    for (int i = 0; i < heights.size(); ++i) {
        if (i == from)
            continue;
        slotTop += heights[i];
        ++slot;
        const double distance = std::abs(draggedTop - slotTop);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = slot;
        }
    }
    return best;
}

double ReorderList::draggedTop() const
{
    // The pointer is stored relative to the viewport and converted with the current scroll value,
    // so the row keeps up with a still pointer while the list scrolls. Pressed at 130 in a row at
    // 100, with the pointer now at 90 and a scroll of 80, the top is 100 + (170 - 130) = 140.
    const double contentY = m_pointerViewportY + verticalScrollBar()->value();
    const QList<int> h = heights();
    double total = 0;
    for (int v : h)
        total += v;
    const double top = m_pressTop + (contentY - m_pressContentY);
    return qBound(0.0, top, qMax(0.0, total - h.value(m_from)));
}

void ReorderList::layoutRows()
{
    const QList<int> h = heights();
    const int w = viewport()->width();
    int total = 0;
    for (int v : h)
        total += v;
    // The scroll area does not resize its widget here, so the content's size, and with it the
    // scroll range, is set by hand.
    m_content->resize(w, total);
    if (m_from < 0) {
        int y = 0;
        for (int i = 0; i < m_rows.size(); ++i) {
            m_rows[i]->setGeometry(0, y, w, h[i]);
            y += h[i];
        }
        return;
    }
    const double top = draggedTop();
    const int to = dropIndex(h, m_from, top);
    int y = 0;
    int slot = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (i == m_from)
            continue;
        // Opens a gap of the lifted row's height before the row now in slot `to`. For the last
        // slot this never matches, and the gap is the space left at the end.
        if (slot == to)
            y += h[m_from];
        m_rows[i]->setGeometry(0, y, w, h[i]);
        y += h[i];
        ++slot;
    }
    m_rows[m_from]->setGeometry(0, int(std::lround(top)), w, h[m_from]);
    m_rows[m_from]->raise();
    m_content->update();
}

void ReorderList::onDragStart(QPointF position)
{
    m_from = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]->geometry().contains(position.toPoint())) {
            m_from = i;
            break;
        }
    }
    if (m_from < 0) {
        m_drag->cancel();
        return;
    }
    // These three values must be set before layoutRows, which reads them through draggedTop.
    m_pressContentY = position.y();
    m_pointerViewportY = position.y() - verticalScrollBar()->value();
    m_pressTop = m_rows[m_from]->y();
    m_rows[m_from]->setProperty(kDraggingProperty, true);
    m_rows[m_from]->update();
    m_ticker->start();
    layoutRows();
    Q_EMIT dragStarted(m_from);
}

void ReorderList::onDragUpdate(QPointF position)
{
    if (m_from < 0)
        return;
    m_pointerViewportY = position.y() - verticalScrollBar()->value();
    layoutRows();
}

void ReorderList::onFrame()
{
    if (m_from < 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const double h = viewport()->height();
    // Speed grows with depth into the edge zone: a pointer 8 pixels below the top edge scrolls (48
    // - 8) / 4 = 10 pixels per tick. Beyond the edge it keeps growing.
    double step = 0;
    if (m_pointerViewportY < kEdgeZone)
        step = -(kEdgeZone - m_pointerViewportY) / 4.0;
    else if (m_pointerViewportY > h - kEdgeZone)
        step = (m_pointerViewportY - (h - kEdgeZone)) / 4.0;
    if (step == 0)
        return;
    const int before = bar->value();
    bar->setValue(before + int(std::lround(step)));
    // At the end of the scroll range the value stays put and no new layout is needed.
    if (bar->value() != before)
        layoutRows();
}

void ReorderList::onDragEnd()
{
    if (m_from < 0)
        return;
    const int from = m_from;
    // Computed before endDrag, which clears m_from.
    const int to = dropIndex(heights(), from, draggedTop());
    endDrag();
    if (to != from) {
        // The new order is in place and laid out before the signal, so receivers already see it.
        m_rows.move(from, to);
        layoutRows();
        Q_EMIT moved(from, to);
    }
}

void ReorderList::endDrag()
{
    m_ticker->stop();
    if (QWidget *row = m_rows.value(m_from)) {
        row->setProperty(kDraggingProperty, false);
        row->update();
    }
    m_from = -1;
    layoutRows();
    m_content->update();
}

void ReorderList::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutRows();
}
