/*
 * Shows a model's top-level rows at one fixed height, painting the ones that meet the viewport
 * through a ListRowPainter, below an optional header widget that scrolls with them. Model signals
 * refresh the cached row count and carry the current, hovered, pressed and dragged row numbers
 * along, after which the scroll range is worked out again. Hit testing, tooltips and keyboard
 * buttons ask the painter for the same button rectangles. Input ends in signals: a drop or a
 * keyboard move emits moved and leaves the model alone, and the list changes when the model
 * reports the move.
 */
#include "ui/kit/virtual_list.h"

#include "ui/kit/animation_ticker.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

VirtualList::VirtualList(QWidget *parent) : QAbstractScrollArea(parent), m_ticker(new AnimationTicker(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // Qt no longer erases the background before a paint, so paintEvent must fill its whole clip
    // before it returns early for any reason.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The ticker runs from startDrag to cancelDrag and drives the scrolling near the viewport's
    // edges.
    connect(m_ticker, &AnimationTicker::tick, this, &VirtualList::onFrame);
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

VirtualList::~VirtualList()
{
    // The widget's own teardown moves the focus; this list is half gone then.
    if (qApp)
        disconnect(qApp, &QApplication::focusChanged, this, &VirtualList::onFocusChanged);
}

void VirtualList::setModel(QAbstractItemModel *model)
{
    if (model == m_model)
        return;
    // The handles are kept so that exactly these connections are cut; signals of the old model
    // must not shift rows of the new one.
    for (const QMetaObject::Connection &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    m_model = model;
    if (model) {
        m_modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, &VirtualList::onRowsInserted),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &VirtualList::onRowsRemoved),
            connect(model, &QAbstractItemModel::rowsMoved, this, &VirtualList::onRowsMoved),
            connect(model, &QAbstractItemModel::dataChanged, this, &VirtualList::onDataChanged),
            connect(model, &QAbstractItemModel::modelReset, this, &VirtualList::onReset),
            connect(model, &QAbstractItemModel::layoutChanged, this, &VirtualList::onReset),
            connect(model, &QObject::destroyed, this, &VirtualList::onReset),
        };
    }
    // Also runs for a null model and then leaves an empty list. The current row keeps its number
    // if the new model is long enough.
    onReset();
}

void VirtualList::setRowPainter(std::unique_ptr<ListRowPainter> painter)
{
    m_painter = std::move(painter);
    viewport()->update();
}

void VirtualList::setHeader(QWidget *header)
{
    if (header == m_header)
        return;
    // The list owns its header: the old one is deleted once control returns to the event loop, and
    // the new one becomes a child of the viewport.
    if (m_header) {
        m_header->removeEventFilter(this);
        m_header->deleteLater();
    }
    m_header = header;
    if (header) {
        header->setParent(viewport());
        header->installEventFilter(this);
        header->show();
        // The connection outlives a change of header, so a second setHeader call must not add
        // another one. Qt can recognise the duplicate because the slot is a member function.
        connect(qApp, &QApplication::focusChanged, this, &VirtualList::onFocusChanged, Qt::UniqueConnection);
    }
    layoutHeader();
}

void VirtualList::layoutHeader()
{
    const int old = m_headerHeight;
    if (m_header) {
        const int w = viewport()->width();
        // A header whose height depends on its width, such as one with wrapped text, is asked for
        // its height at the current viewport width; its own minimum and maximum still apply.
        m_headerHeight = m_header->hasHeightForWidth() ? m_header->heightForWidth(w) : m_header->sizeHint().height();
        m_headerHeight = qBound(m_header->minimumHeight(), m_headerHeight, m_header->maximumHeight());
        m_header->setGeometry(0, -scrollY(), w, m_headerHeight);
    } else {
        m_headerHeight = 0;
    }
    // Resizing the range may clamp the scroll position, which comes back through scrollContentsBy
    // and puts the header in its new place.
    if (old != m_headerHeight) {
        updateScrollRange();
        viewport()->update();
    }
}

void VirtualList::onFocusChanged(QWidget *, QWidget *now)
{
    // The header starts at content position 0, so a rectangle in its coordinates compares directly
    // with the scroll value. With a viewport of 400 at scroll 0, a control whose bottom is 449
    // scrolls the list to 449 + 8 - 400 = 57.
    if (!m_header || !now || !m_header->isAncestorOf(now))
        return;
    // Show the whole control that took the focus.
    const QRect r(now->mapTo(m_header.data(), QPoint(0, 0)), now->size());
    QScrollBar *bar = verticalScrollBar();
    if (r.top() < bar->value())
        bar->setValue(qMax(0, r.top() - 8));
    else if (r.bottom() > bar->value() + viewport()->height())
        bar->setValue(r.bottom() + 8 - viewport()->height());
}

bool VirtualList::eventFilter(QObject *watched, QEvent *event)
{
    // The header's layout requests this when its contents change size. The event is passed on, so
    // the header still handles it.
    if (watched == m_header && event->type() == QEvent::LayoutRequest)
        layoutHeader();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void VirtualList::setMaxRowWidth(int pixels)
{
    m_maxRowWidth = qMax(0, pixels);
    viewport()->update();
}

int VirtualList::rowWidth() const
{
    const int w = viewport()->width();
    // A maximum of 0 means no limit. With a viewport of 1000 and a maximum of 600, rows are 600
    // wide and rowLeft centres them at 200.
    return m_maxRowWidth > 0 ? qMin(w, m_maxRowWidth) : w;
}

int VirtualList::rowLeft() const { return (viewport()->width() - rowWidth()) / 2; }

void VirtualList::setRowHeight(int pixels)
{
    // The height is a divisor in hit testing and painting, so it must stay at least 1.
    m_rowHeight = qMax(1, pixels);
    updateScrollRange();
    viewport()->update();
}

void VirtualList::setReorderable(bool on)
{
    m_reorderable = on;
    // Switching reordering off during a drag drops the row back where it was, without moved.
    if (!on && isDragging())
        cancelDrag();
}

void VirtualList::setRowRadius(qreal radius)
{
    m_radius = radius;
    viewport()->update();
}

void VirtualList::restyle()
{
    // A new style sheet keeps the scroll bar's value.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(Painting::withAlpha(ClmColors::muted, 0.45).name(QColor::HexArgb)));
    viewport()->update();
}

// --- geometry ---

int VirtualList::scrollY() const { return verticalScrollBar()->value(); }

QRect VirtualList::rowRect(int row) const
{
    return QRect(rowLeft(), rowTop(row) - scrollY(), rowWidth(), m_rowHeight);
}

int VirtualList::rowAt(QPoint viewportPoint) const
{
    if (viewportPoint.y() < 0 || viewportPoint.x() < rowLeft() || viewportPoint.x() >= rowLeft() + rowWidth())
        return -1;
    // Goes from viewport to row coordinates: at y 30, scroll 100, header 60 and row height 50 this
    // is 70, which is row 1. Negative values are turned away before the division, since -10 / 50
    // would round to row 0.
    const int y = viewportPoint.y() + scrollY() - m_headerHeight;
    if (y < 0)
        return -1;
    const int row = y / m_rowHeight;
    return row < m_count ? row : -1;
}

// The rectangle is in viewport coordinates and empty if the row does not offer that button now.
// The Enter key relies on this to tell whether a chosen button still exists.
QRect VirtualList::buttonRect(int row, int buttonId) const
{
    if (!m_painter || !m_model || row < 0 || row >= m_count)
        return {};
    const QList<ListRowButton> buttons = m_painter->buttons(m_model->index(row, 0), rowRect(row));
    for (const ListRowButton &b : buttons) {
        if (b.id == buttonId)
            return b.rect;
    }
    return {};
}

QPair<int, int> VirtualList::visibleRows() const
{
    if (m_count == 0 || viewport()->height() <= 0)
        return {-1, -1};
    // Both ends are inclusive. With scroll 100, header 60, a viewport of 200 and rows of 50, top
    // is 40 and bottom 239, so rows 0 to 4 are visible. A negative bottom means the header fills
    // the viewport.
    const int top = scrollY() - m_headerHeight;
    const int bottom = top + viewport()->height() - 1;
    if (bottom < 0)
        return {-1, -1};
    const int first = qMax(0, top) / m_rowHeight;
    const int last = qMin(m_count - 1, bottom / m_rowHeight);
    return first <= last ? QPair<int, int>(first, last) : QPair<int, int>(-1, -1);
}

VirtualList::Hit VirtualList::hitAt(QPoint viewportPoint) const
{
    Hit hit;
    hit.row = rowAt(viewportPoint);
    if (hit.row < 0 || !m_painter || !m_model)
        return hit;
    // Where buttons overlap, the first one in the painter's list wins. A hit beside the buttons
    // keeps the row and leaves the button unset.
    const QList<ListRowButton> buttons = m_painter->buttons(m_model->index(hit.row, 0), rowRect(hit.row));
    for (const ListRowButton &b : buttons) {
        if (b.rect.contains(viewportPoint)) {
            hit.button = b.id;
            hit.handle = b.dragHandle;
            break;
        }
    }
    return hit;
}

void VirtualList::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = viewport()->height();
    // The largest value puts the last row's bottom edge on the viewport's: a header of 60 and 20
    // rows of 50 in a viewport of 400 give 660. Content that fits gives 0.
    bar->setRange(0, qMax(0, m_headerHeight + m_count * m_rowHeight - page));
    bar->setPageStep(qMax(1, page));
    bar->setSingleStep(qMax(1, m_rowHeight / 2));
}

void VirtualList::updateRow(int row)
{
    // Callers pass old row numbers unchecked; -1 and rows past the end are ignored here.
    if (row < 0 || row >= m_count)
        return;
    const QRect r = rowRect(row) & viewport()->rect();
    if (!r.isEmpty())
        viewport()->update(r);
}

void VirtualList::updateRowsFrom(int first)
{
    // Inserting or removing a row shifts everything after it, so the repaint reaches down to the
    // viewport's bottom.
    QRect r = viewport()->rect();
    r.setTop(qMax(0, rowTop(first) - scrollY()));
    if (r.top() < viewport()->height())
        viewport()->update(r);
}

void VirtualList::scrollToRow(int row)
{
    if (row < 0 || row >= m_count)
        return;
    // Scrolls by the least amount that brings the row in: to its top if it starts above the
    // viewport, to its bottom if it ends below. A row fully in view causes no movement.
    QScrollBar *bar = verticalScrollBar();
    const int top = rowTop(row);
    if (top < bar->value())
        bar->setValue(top);
    else if (top + m_rowHeight > bar->value() + viewport()->height())
        bar->setValue(top + m_rowHeight - viewport()->height());
}

void VirtualList::setCurrentRow(int row)
{
    // -1 means no current row, and is also what an empty list gives here, whatever was asked for.
    row = qBound(-1, row, m_count - 1);
    // Asking for the current row again brings it back into view but emits nothing and keeps the
    // chosen button.
    if (row == m_current) {
        scrollToRow(row);
        return;
    }
    const int old = m_current;
    m_current = row;
    m_keyButton = -1;
    updateRow(old);
    updateRow(row);
    scrollToRow(row);
    if (m_model && row >= 0) {
        const QModelIndex index = m_model->index(row, 0);
        // Assistive technology hears the row through the list's own description, because rows are
        // painted and are no widgets.
        QVariant text = index.data(Qt::AccessibleTextRole);
        if (!text.isValid())
            text = index.data(Qt::DisplayRole);
        setAccessibleDescription(text.toString());
    }
    Q_EMIT currentRowChanged(row);
}

// --- model ---

int VirtualList::followInsert(int row, int first, int count) { return row >= first ? row + count : row; }

// Removing rows 3 and 4 (first 3, count 2) leaves row 2 alone, turns row 6 into 4, and gives -1
// for the removed rows.
int VirtualList::followRemove(int row, int first, int count)
{
    if (row < first)
        return row;
    return row >= first + count ? row - count : -1;
}

// `destination` is counted as in Qt's rowsMoved: the row before which the block lands, numbered
// before the move. Moving row 2 to destination 5 makes it row 4 and shifts rows 3 and 4 up by one;
// moving row 5 to destination 2 makes it row 2 and shifts rows 2 to 4 down by one. A negative row
// passes through.
int VirtualList::followMove(int row, int first, int count, int destination)
{
    if (row < 0)
        return row;
    if (destination > first) {
        if (row >= first && row < first + count)
            return row + (destination - first - count);
        if (row >= first + count && row < destination)
            return row - count;
    } else {
        if (row >= first && row < first + count)
            return row - (first - destination);
        if (row >= destination && row < first)
            return row + count;
    }
    return row;
}

void VirtualList::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int n = last - first + 1;
    // The signal arrives after the insertion, so the model already reports the new count. Rows
    // below a valid parent are children and not part of this list.
    m_count = m_model->rowCount();
    if (m_current >= 0)
        m_current = followInsert(m_current, first, n);
    if (m_hover >= 0)
        m_hover = followInsert(m_hover, first, n);
    if (m_pressRow >= 0)
        m_pressRow = followInsert(m_pressRow, first, n);
    if (m_dragFrom >= 0)
        m_dragFrom = followInsert(m_dragFrom, first, n);
    updateScrollRange();
    // During a drag the rows stand in shifted slots and the gap may move too, so a repaint from
    // the insertion point would not be enough.
    updateRowsFrom(m_dragFrom >= 0 ? 0 : first);
}

void VirtualList::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int n = last - first + 1;
    m_count = m_model->rowCount();
    if (m_current >= 0) {
        const int followed = followRemove(m_current, first, n);
        // When the current row itself goes, the row that moved into its block's place takes over,
        // or else the last one. Of 10 rows with 8 current, removing 7 to 9 leaves 6; an emptied
        // list gives -1.
        m_current = followed >= 0 ? followed : qMin(first, m_count - 1);
    }
    m_hover = m_hover >= 0 ? followRemove(m_hover, first, n) : -1;
    m_pressRow = m_pressRow >= 0 ? followRemove(m_pressRow, first, n) : -1;
    if (m_dragFrom >= 0) {
        // Only the row number is followed. The drag's start position stays as it was, so the
        // lifted row remains under the pointer.
        m_dragFrom = followRemove(m_dragFrom, first, n);
        // The lifted row no longer exists, so there is nothing left to drop.
        if (m_dragFrom < 0)
            cancelDrag();
    }
    updateScrollRange();
    updateRowsFrom(m_dragFrom >= 0 ? 0 : first);
}

void VirtualList::onRowsMoved(const QModelIndex &parent, int first, int last, const QModelIndex &destParent,
                              int destination)
{
    if (parent.isValid() || destParent.isValid())
        return;
    const int n = last - first + 1;
    // No checks for -1 are needed, since followMove returns negative rows unchanged.
    m_current = followMove(m_current, first, n, destination);
    m_hover = followMove(m_hover, first, n, destination);
    m_pressRow = followMove(m_pressRow, first, n, destination);
    m_dragFrom = followMove(m_dragFrom, first, n, destination);
    // Rows outside the span between the old and the new place keep their positions and need no
    // repaint, except during a drag, when slots and rows differ.
    const int top = qMin(first, destination);
    const int bottom = qMax(last, destination);
    QRect r = viewport()->rect();
    r.setTop(qMax(0, rowTop(top) - scrollY()));
    r.setBottom(qMin(r.bottom(), rowTop(bottom + 1) - scrollY()));
    if (m_dragFrom >= 0)
        r = viewport()->rect();
    // A span wholly above or below the viewport leaves a rectangle with its bottom above its top;
    // it is skipped.
    if (r.isValid())
        viewport()->update(r);
}

void VirtualList::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (topLeft.parent().isValid())
        return;
    // A dragged row shifts its neighbours, so rowRect does not tell where a changed row is drawn
    // now.
    if (m_dragFrom >= 0) {
        viewport()->update();
        return;
    }
    // Clipping to the visible rows keeps a change over a very long range down to one small
    // repaint.
    const QPair<int, int> shown = visibleRows();
    const int first = qMax(topLeft.row(), shown.first);
    const int last = qMin(bottomRight.row(), shown.second);
    if (shown.first < 0 || first > last)
        return;
    viewport()->update(QRect(rowRect(first).topLeft(), rowRect(last).bottomRight()) & viewport()->rect());
}

// Row numbers cannot be followed through a reset or a new layout, so hover and press are forgotten
// and a release that is still to come activates nothing. The current row keeps its number, cut to
// the last row, or becomes -1 when the list is empty.
void VirtualList::onReset()
{
    m_keyButton = -1;
    if (m_dragFrom >= 0)
        cancelDrag();
    m_count = m_model ? m_model->rowCount() : 0;
    m_current = qMin(m_current, m_count - 1);
    m_hover = -1;
    m_hoverButton = -1;
    m_pressRow = -1;
    m_pressButton = -1;
    updateScrollRange();
    viewport()->update();
}

// --- painting ---

void VirtualList::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect clip = event->rect();
    p.fillRect(clip, ClmColors::bg);
    if (!m_painter || !m_model || m_count == 0)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const int h = m_rowHeight;
    // `top` is where row 0 would start if the list began at the viewport's top.
    const int top = scrollY() - m_headerHeight;
    const int w = rowWidth();
    // The clip lies wholly in the header. Without this test the negative position would divide to
    // slot 0 and row 0 would be painted for nothing.
    if (top + clip.bottom() < 0)
        return;
    const int firstSlot = qMax(0, top + clip.top()) / h;
    const int lastSlot = qMin(m_count - 1, (top + clip.bottom()) / h);
    if (m_dragFrom < 0) {
        for (int row = firstSlot; row <= lastSlot; ++row)
            paintRow(p, row, rowRect(row), false);
        return;
    }
    // While a row is lifted the others stand in the list without it, with a
    // gap where it would drop.
    const int to = dropSlot();
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        const QRect rect(rowLeft(), slot * h - top, w, h);
        if (slot == to) {
            p.fillPath(Painting::roundedRect(QRectF(rect).adjusted(4, 2, -4, -2), m_radius),
                       Painting::withAlpha(ClmColors::accent, 0.10));
            continue;
        }
        // Takes the gap out of the slot number, then steps over the lifted row. With row 1 of 5
        // lifted and the gap at slot 3, slots 0, 1, 2 and 4 show rows 0, 2, 3 and 4.
        const int shown = slot < to ? slot : slot - 1;
        const int row = shown < m_dragFrom ? shown : shown + 1;
        if (row < m_count)
            paintRow(p, row, rect, false);
    }
    // Painted last so that it lies over the other rows. The clip is widened by 16 pixels because
    // the shadow reaches outside the row, and a repaint touching just the shadow must draw it too.
    const QRect lifted(rowLeft(), int(std::lround(draggedTop())) - top, w, h); // `top` excludes the header
    if (lifted.intersects(clip.adjusted(0, -16, 0, 16)))
        paintRow(p, m_dragFrom, lifted, true);
}

void VirtualList::paintRow(QPainter &painter, int row, const QRect &rect, bool lifted)
{
    ListRowPainter::Row r;
    r.index = m_model->index(row, 0);
    r.rect = rect;
    r.lifted = lifted;
    // Nothing looks hovered during a drag, since the row under the pointer is the lifted one.
    r.hovered = m_dragFrom < 0 && row == m_hover;
    r.selected = row == m_current;
    r.focused = r.selected && hasFocus();
    r.hoveredButton = r.hovered ? m_hoverButton : -1;
    r.pressedButton = row == m_pressRow ? m_pressButton : -1;

    // The layers go from the row's background through the circle behind a button to the painter's
    // content, with the focus ring on top.
    const QRectF mark = QRectF(rect).adjusted(4, 2, -4, -2);
    if (lifted) {
        const QPainterPath shape = Painting::roundedRect(QRectF(rect), m_radius);
        Painting::drawShadow(painter, shape, QColor(0, 0, 0, 90), 12, QPointF(0, 4));
        painter.fillPath(shape, ClmColors::elevated);
    } else if (r.selected || r.hovered) {
        painter.fillPath(Painting::roundedRect(mark, m_radius),
                         Painting::withAlpha(ClmColors::fg, r.selected ? 0.08 : 0.05));
    }
    // A pressed button takes the mark before a hovered one, so a row shows one circle at most. Its
    // diameter is the button's shorter side: 32 for a button of 40 by 32.
    const int marked = r.pressedButton >= 0 ? r.pressedButton : r.hoveredButton;
    if (marked >= 0) {
        for (const ListRowButton &b : m_painter->buttons(r.index, rect)) {
            if (b.id != marked)
                continue;
            const qreal d = qMin(b.rect.width(), b.rect.height());
            const QRectF circle(QPointF(b.rect.center()) - QPointF(d / 2, d / 2), QSizeF(d, d));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Painting::withAlpha(ClmColors::fg, marked == r.pressedButton ? 0.16 : 0.08));
            painter.drawEllipse(circle);
            painter.setBrush(Qt::NoBrush);
        }
    }
    // Whatever pen, brush, clip or transform the row painter sets must not carry over to the ring
    // or the next row.
    painter.save();
    m_painter->paint(painter, r);
    painter.restore();
    if (r.focused && !lifted && m_keyButton >= 0) {
        for (const ListRowButton &b : m_painter->buttons(r.index, rect)) {
            if (b.id != m_keyButton)
                continue;
            const qreal d = qMin(b.rect.width(), b.rect.height());
            const QRectF circle(QPointF(b.rect.center()) - QPointF(d / 2, d / 2), QSizeF(d, d));
            painter.setPen(QPen(ClmColors::accent, 2));
            painter.setBrush(Painting::withAlpha(ClmColors::fg, 0.08));
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
            painter.setBrush(Qt::NoBrush);
        }
        // The row's own ring gives way to the button's.
        return;
    }
    if (r.focused && !lifted) {
        painter.setPen(QPen(ClmColors::accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Painting::roundedRect(mark.adjusted(1, 1, -1, -1), m_radius));
    }
}

// --- pointer ---

void VirtualList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The header comes first because the range includes its height. The range is then set in any
    // case: a change of viewport height alters it even when the header stays the same.
    layoutHeader();
    updateScrollRange();
}

void VirtualList::scrollContentsBy(int, int)
{
    if (m_header)
        m_header->move(0, -scrollY());
    // Rows are drawn at positions taken from the scroll value, so a full repaint moves them; the
    // header is a real widget and has to be moved by hand.
    viewport()->update();
    // The pointer may rest while the rows slide under it, and no mouse event would report the new
    // row.
    refreshHover();
}

void VirtualList::setHover(Hit hit)
{
    if (m_dragFrom >= 0)
        hit = {};
    if (hit.row != m_hover || hit.button != m_hoverButton) {
        const int old = m_hover;
        m_hover = hit.row;
        m_hoverButton = hit.button;
        updateRow(old);
        updateRow(hit.row);
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_dragFrom >= 0)
        shape = Qt::ClosedHandCursor;
    else if (hit.handle && m_reorderable)
        shape = Qt::OpenHandCursor;
    else if (hit.row >= 0)
        shape = Qt::PointingHandCursor;
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

void VirtualList::refreshHover()
{
    // With the pointer elsewhere and no row marked there is nothing to refresh or clear.
    if (!viewport()->underMouse() && m_hover < 0)
        return;
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    setHover(viewport()->rect().contains(at) ? hitAt(at) : Hit{});
}

bool VirtualList::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Leave:
        setHover({});
        break;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const Hit hit = hitAt(help->pos());
        QString text;
        QRect area;
        if (hit.button >= 0 && m_painter && m_model) {
            for (const ListRowButton &b : m_painter->buttons(m_model->index(hit.row, 0), rowRect(hit.row))) {
                if (b.id == hit.button) {
                    text = b.toolTip;
                    area = b.rect;
                }
            }
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), area);
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void VirtualList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    const Hit hit = hitAt(at);
    if (hit.row < 0)
        return;
    // A press selects without scrolling (the row is under the pointer).
    if (m_keyButton >= 0) {
        m_keyButton = -1;
        updateRow(m_current);
    }
    if (hit.row != m_current) {
        const int old = m_current;
        m_current = hit.row;
        updateRow(old);
        updateRow(hit.row);
        Q_EMIT currentRowChanged(hit.row);
    }
    // A handle starts the drag on the press itself. No press is recorded, so the release ends in
    // finishDrag and not in a click.
    if (hit.handle && m_reorderable) {
        startDrag(hit.row, at);
        return;
    }
    m_pressRow = hit.row;
    m_pressButton = hit.button;
    updateRow(hit.row);
    if (hit.button >= 0)
        return;
    // Control with a click stands in for a long press. Forgetting the press first keeps the
    // release from activating the row as well.
    if (event->modifiers() & Qt::ControlModifier) {
        m_pressRow = -1;
        updateRow(hit.row);
        Q_EMIT longPressed(hit.row);
        return;
    }
    m_pressAt = at;
    // The timer may fire after the list is gone, so the callback holds a guarded pointer.
    QPointer<VirtualList> self(this);
    m_longPress = Scheduler::instance().singleShot(kLongPressMs, [self, row = hit.row]() {
        // The press must still be on the same row number. A release clears it, and rows inserted
        // or removed above change it, which also drops the long press.
        if (!self || self->m_pressRow != row || self->m_pressButton >= 0)
            return;
        // The release that follows activates nothing.
        self->m_pressRow = -1;
        self->updateRow(row);
        Q_EMIT self->longPressed(row);
    });
}

void VirtualList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (m_dragFrom >= 0) {
        // Moving just records the position; the repaint works out the lifted row and the gap from
        // it, and onFrame uses it for scrolling at the edges.
        m_pointerY = at.y();
        viewport()->update();
        return;
    }
    // Moving further than a drag distance ends the wait for a long press but keeps the press, so a
    // release on the same row still activates it.
    if (m_pressRow >= 0 && (at - m_pressAt).manhattanLength() > QApplication::startDragDistance())
        m_longPress.cancel();
    setHover(hitAt(at));
}

void VirtualList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (m_dragFrom >= 0) {
        m_pointerY = event->position().y();
        finishDrag();
        return;
    }
    m_longPress.cancel();
    // The press is copied and cleared before any signal, so that a receiver that comes back into
    // the list finds no press pending.
    const int row = m_pressRow;
    const int button = m_pressButton;
    m_pressRow = -1;
    m_pressButton = -1;
    if (row < 0)
        return;
    updateRow(row);
    const Hit hit = hitAt(event->position().toPoint());
    setHover(hit);
    // A click counts when press and release meet the same row and the same button; sliding off
    // before the release calls it off.
    if (hit.row != row || hit.button != button)
        return;
    // Last: the owner may change the model or close the list.
    if (button >= 0)
        Q_EMIT buttonClicked(row, button);
    else
        Q_EMIT activated(row);
}

// --- reordering ---

int VirtualList::dropIndex(int count, int from, double draggedTop, int rowHeight)
{
    // Slots are counted in the list without the lifted row, so a slot is already the row's final
    // number and its origin plays no part.
    Q_UNUSED(from);
    if (count <= 1 || rowHeight <= 0)
        return 0;
    // The nearest gap; halfway between two, the upper one.
    const int slot = int(std::ceil(draggedTop / rowHeight - 0.5));
    return qBound(0, slot, count - 1);
}

double VirtualList::draggedTop() const
{
    // Adding the scroll value makes the lifted row follow scrolling under a resting pointer. Row 2
    // of height 50 starts at 100; pressed at 120 and dragged to 180 it is at 160, and 30 pixels of
    // scrolling make that 190. The header's height is in both content positions and cancels out.
    const double contentY = m_pointerY + scrollY();
    const double top = m_pressTop + (contentY - m_pressContentY);
    return qBound(0.0, top, double(qMax(0, m_count - 1) * m_rowHeight));
}

int VirtualList::dropSlot() const { return dropIndex(m_count, m_dragFrom, draggedTop(), m_rowHeight); }

void VirtualList::startDrag(int row, QPoint viewportPoint)
{
    m_dragFrom = row;
    m_pressContentY = viewportPoint.y() + scrollY();
    m_pressTop = row * m_rowHeight;
    m_pointerY = viewportPoint.y();
    m_hover = -1;
    m_hoverButton = -1;
    viewport()->setCursor(Qt::ClosedHandCursor);
    m_ticker->start();
    viewport()->update();
    Q_EMIT dragStarted(row);
}

// Ends the drag state without emitting anything; finishDrag uses it too, before it reports the
// drop.
void VirtualList::cancelDrag()
{
    m_ticker->stop();
    m_dragFrom = -1;
    viewport()->unsetCursor();
    viewport()->update();
}

void VirtualList::finishDrag()
{
    // Read before cancelDrag clears it. moved goes out when the drag is over, so the model's
    // answer meets a list in its normal state. `to` is the row's number after the move: going from
    // 1 to 3 is destination 4 in the terms of Qt's beginMoveRows.
    const int from = m_dragFrom;
    const int to = dropSlot();
    cancelDrag();
    if (to != from)
        Q_EMIT moved(from, to);
}

void VirtualList::onFrame()
{
    if (m_dragFrom < 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const double h = viewport()->height();
    double step = 0;
    // The deeper the pointer is in the edge zone, the faster the list scrolls: a depth of 20 gives
    // 5 pixels per frame. Outside the viewport the depth keeps growing, and a depth of 1 rounds to
    // no movement.
    if (m_pointerY < kEdgeZone)
        step = -(kEdgeZone - m_pointerY) / 4.0;
    else if (m_pointerY > h - kEdgeZone)
        step = (m_pointerY - (h - kEdgeZone)) / 4.0;
    if (step != 0)
        bar->setValue(bar->value() + int(std::lround(step)));
}

// --- keyboard ---

void VirtualList::moveCurrentBy(int delta)
{
    if (m_count == 0)
        return;
    // With no current row the first step selects row 0, whichever way it goes.
    setCurrentRow(m_current < 0 ? 0 : qBound(0, m_current + delta, m_count - 1));
}

void VirtualList::stepKeyButton(int delta)
{
    if (m_current < 0 || !m_painter || !m_model)
        return;
    const QList<ListRowButton> buttons = m_painter->buttons(m_model->index(m_current, 0), rowRect(m_current));
    int at = -1; // the row itself
    // Left and Right walk from the row itself (-1) through its buttons in the painter's order and
    // stop at both ends. A chosen button that the row no longer offers counts as the row itself.
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i).id == m_keyButton)
            at = i;
    at = qBound(-1, at + delta, int(buttons.size()) - 1);
    m_keyButton = at >= 0 ? buttons.at(at).id : -1;
    updateRow(m_current);
    if (at >= 0 && !buttons.at(at).toolTip.isEmpty())
        setAccessibleDescription(buttons.at(at).toolTip);
}

void VirtualList::keyPressEvent(QKeyEvent *event)
{
    // The keyboard is held during a drag so that no key changes the current row or the order under
    // the lifted row; Escape puts the row back.
    if (m_dragFrom >= 0) {
        if (event->key() == Qt::Key_Escape)
            cancelDrag();
        event->accept();
        return;
    }
    const bool moving = m_reorderable && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const int page = qMax(1, viewport()->height() / m_rowHeight);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int delta = event->key() == Qt::Key_Up ? -1 : 1;
        if (!moving) {
            moveCurrentBy(delta);
            break;
        }
        const int from = m_current;
        const int to = from + delta;
        // At either end of the list the move is not emitted, but the key is still accepted below.
        if (from >= 0 && to >= 0 && to < m_count) {
            event->accept();
            // A receiver of moved may delete the list, so it is checked before scrolling.
            QPointer<VirtualList> self(this);
            Q_EMIT moved(from, to); // the model's move brings the current row along
            if (self)
                scrollToRow(m_current);
            return;
        }
        break;
    }
    case Qt::Key_PageUp:
        moveCurrentBy(-page);
        break;
    case Qt::Key_PageDown:
        moveCurrentBy(page);
        break;
    case Qt::Key_Home:
        if (m_count > 0)
            setCurrentRow(0);
        break;
    case Qt::Key_End:
        setCurrentRow(m_count - 1);
        break;
    case Qt::Key_Space:
        if (m_current >= 0) {
            event->accept();
            Q_EMIT longPressed(m_current);
            return;
        }
        break;
    case Qt::Key_Right:
        stepKeyButton(1);
        break;
    case Qt::Key_Left:
        stepKeyButton(-1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0) {
            event->accept();
            const int row = m_current;
            const int button = m_keyButton;
            // The data may have changed since the button was chosen. If the row no longer offers
            // it, Enter activates the row.
            if (button >= 0 && !buttonRect(row, button).isEmpty())
                Q_EMIT buttonClicked(row, button);
            else
                Q_EMIT activated(row);
            return;
        }
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The keys handled above are accepted even when nothing moved, so that they do not travel on
    // to a parent widget.
    event->accept();
}

void VirtualList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus ring depends on hasFocus(), so the current row is repainted whenever the focus
    // comes or goes.
    updateRow(m_current);
}

void VirtualList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    updateRow(m_current);
}
