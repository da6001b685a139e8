/*
 * Lays out square tiles by arithmetic alone: columns() and tileSize() follow from the viewport
 * width, and painting, hit testing and scrolling derive their positions from them. paintEvent()
 * visits just the tiles in view, draws those whose thumbnail is ready and requests the others from
 * the cache. When the cache signals ready, onThumbReady() repaints the matching tiles, which
 * closes the loop. The scroll range depends on both the path count and the viewport size, so it is
 * recomputed when either changes.
 */
#include "ui/local/picture_grid.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/restyle.h"
#include "ui/local/picture_thumb_cache.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

PictureGrid::PictureGrid(QWidget *parent)
    : QAbstractScrollArea(parent), m_thumbs(new PictureThumbCache(QSize(kThumbBound, kThumbBound), this))
{
    setObjectName(QStringLiteral("pictureGrid"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    connect(m_thumbs, &PictureThumbCache::ready, this, &PictureGrid::onThumbReady);
    Restyle::follow(this, [this]() { viewport()->update(); });
}

PictureGrid::~PictureGrid() = default;

void PictureGrid::setPaths(const QStringList &paths)
{
    m_paths = paths;
    m_thumbs->clear();
    // Keeps the current position when the new list is long enough, else moves it to the last
    // picture. An empty list gives 0, so code using m_current still has to check it against the
    // size.
    m_current = std::clamp(m_current, 0, std::max(0, int(m_paths.size()) - 1));
    // The range has to follow the new path count before the scroll bar is sent back to the top.
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// A position outside the list is stored but not scrolled to; no tile then carries the ring and
// Enter activates nothing.
void PictureGrid::setCurrent(int position)
{
    if (position == m_current)
        return;
    m_current = position;
    if (position >= 0 && position < m_paths.size())
        scrollToTile(position);
    viewport()->update();
}

// The division is rounded up, so the tiles shrink to fill the row instead of leaving a gap. A
// viewport 800 wide has inner 776; 786 / 190 is 4 with a remainder, which gives 5 columns.
int PictureGrid::columns() const
{
    const int inner = viewport()->width() - 2 * kMargin;
    // As many tiles as fit at the largest size, then stretched to fill the row.
    return std::max(1, (inner + kSpacing) / (kMaxTile + kSpacing) + ((inner + kSpacing) % (kMaxTile + kSpacing) ? 1 : 0));
}

// Shares the width left after the gaps. With inner 776 and 5 columns that is (776 - 40) / 5 = 147.
// The lower limit of 1 keeps the divisions by tile plus spacing valid in a very narrow viewport.
int PictureGrid::tileSize() const
{
    const int cols = columns();
    const int inner = viewport()->width() - 2 * kMargin;
    return std::max(1, std::min(kMaxTile, (inner - (cols - 1) * kSpacing) / cols));
}

// Rounds up, so a partly filled last row counts: 23 pictures in 5 columns take 5 rows, and an
// empty list takes 0.
int PictureGrid::rows() const
{
    const int cols = columns();
    return (int(m_paths.size()) + cols - 1) / cols;
}

QRect PictureGrid::tileRect(int position) const
{
    const int cols = columns();
    const int tile = tileSize();
    const int row = position / cols;
    const int col = position % cols;
    return QRect(kMargin + col * (tile + kSpacing), kMargin + row * (tile + kSpacing) - verticalScrollBar()->value(), tile,
                 tile);
}

// The inverse of tileRect(): the scroll offset is added back, then each axis is divided by tile
// plus spacing.
int PictureGrid::tileAt(QPoint p) const
{
    const int tile = tileSize();
    const int x = p.x() - kMargin;
    const int y = p.y() + verticalScrollBar()->value() - kMargin;
    // Must come before the divisions, since integer division rounds toward zero and would put a
    // point in the margin into row or column 0.
    if (x < 0 || y < 0)
        return -1;
    const int col = x / (tile + kSpacing);
    const int row = y / (tile + kSpacing);
    // A remainder of tile size or more lies in the gap after a tile. With tiles of 147 the step is
    // 157, so remainders 147 to 156 hit nothing.
    if (col >= columns() || x % (tile + kSpacing) >= tile || y % (tile + kSpacing) >= tile)
        return -1;
    const int position = row * columns() + col;
    return position < m_paths.size() ? position : -1;
}

// Works in whole rows, so the range may include a row that is only touched by the edge. With step
// 157, 5 columns, scroll 500 and height 600, the rows are 3 to 6 and the tiles 15 to 34, cut at
// the last picture.
QPair<int, int> PictureGrid::visibleTiles() const
{
    if (m_paths.isEmpty())
        return {-1, -1};
    const int step = tileSize() + kSpacing;
    const int top = verticalScrollBar()->value();
    const int firstRow = std::max(0, (top - kMargin) / step);
    const int lastRow = std::max(0, (top + viewport()->height() - kMargin) / step);
    const int cols = columns();
    const int first = firstRow * cols;
    const int last = std::min(int(m_paths.size()) - 1, (lastRow + 1) * cols - 1);
    if (first > last)
        return {-1, -1};
    return {first, last};
}

// Scrolls only as far as needed and leaves kSpacing beyond the tile. QScrollBar clamps the value,
// so the first and last rows need no special case.
void PictureGrid::scrollToTile(int position)
{
    const QRect r = tileRect(position);
    QScrollBar *bar = verticalScrollBar();
    if (r.top() < 0)
        bar->setValue(bar->value() + r.top() - kSpacing);
    else if (r.bottom() > viewport()->height())
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + kSpacing);
}

void PictureGrid::updateScrollRange()
{
    const int n = rows();
    // There is one gap fewer than rows. 5 rows of 147 need 24 + 735 + 40 = 799, so a viewport 600
    // high scrolls from 0 to 199.
    const int content = n == 0 ? 0 : 2 * kMargin + n * tileSize() + (n - 1) * kSpacing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void PictureGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void PictureGrid::onThumbReady(const QString &path)
{
    const auto [first, last] = visibleTiles();
    // With no visible tiles the range is -1, -1 and the loop does not run. It does not stop at the
    // first match, so a path listed twice is repainted in both places.
    for (int i = std::max(0, first); i >= 0 && i <= last; ++i) {
        if (m_paths.at(i) == path)
            viewport()->update(tileRect(i));
    }
}

void PictureGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto [first, last] = visibleTiles();
    if (first < 0)
        return;
    // Requested last to first, so the cache (most recent first) decodes the
    // top of the screen first.
    for (int i = last; i >= first; --i) {
        const QRect r = tileRect(i);
        // Skipped tiles are not requested either; they get their turn when their own area is
        // repainted.
        if (!r.intersects(event->rect()))
            continue;
        const QString &path = m_paths.at(i);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(r), kRadius, kRadius);
        const PictureThumbCache::Status status = m_thumbs->status(path);
        if (status == PictureThumbCache::Status::Ready) {
            // Scaled to cover the tile, centred, cut to the rounded square.
            const QImage image = m_thumbs->thumb(path);
            // Expanding makes the shorter side match the tile and lets the longer one overhang: a
            // 360 x 240 thumbnail on a tile of 147 is drawn 220.5 x 147, and the clip cuts the
            // sides.
            const QSizeF cover = QSizeF(image.size()).scaled(QSizeF(r.size()), Qt::KeepAspectRatioByExpanding);
            const QRectF target(QPointF(r.center().x() + 0.5 - cover.width() / 2, r.center().y() + 0.5 - cover.height() / 2),
                                cover);
            p.save();
            p.setClipPath(clip);
            p.drawImage(target, image);
            p.restore();
        } else {
            p.fillPath(clip, ClmColors::elevated);
            if (status == PictureThumbCache::Status::Failed) {
                const qreal s = std::min(48.0, r.width() / 3.0);
                const QRectF icon(QPointF(r.center().x() + 0.5 - s / 2, r.center().y() + 0.5 - s / 2), QSizeF(s, s));
                Icons::paint(p, icon, Icons::BrokenImage, ClmColors::mutedInk());
            } else {
                // Reached on each repaint until the thumbnail is ready or has failed, so the same
                // path can be requested more than once.
                m_thumbs->request(path);
            }
        }
        if (i == m_current && hasFocus()) {
            p.setPen(QPen(ClmColors::accent, 3));
            p.setBrush(Qt::NoBrush);
            // Inset by half the pen width of 3, so the whole stroke stays inside the rect that
            // onThumbReady() repaints.
            p.drawRoundedRect(QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5), kRadius, kRadius);
        }
    }
}

void PictureGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int position = tileAt(event->position().toPoint());
        if (position >= 0) {
            Q_EMIT activated(position);
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void PictureGrid::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        m_current >= 0 && m_current < m_paths.size()) {
        Q_EMIT activated(m_current);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The ring is drawn only with focus, so gaining or losing it needs a repaint.
void PictureGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PictureGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
