/*
 * Shows the player's queue as a list and turns mouse actions on its rows into requests to the
 * player. Data flows one way: sync() copies the queue into item roles, and the delegate paints
 * from those roles. Taps, removals and drops leave through the list's callbacks to tapRow,
 * removeRow and moveRow, which change only the player, so the rows stay as they were until the
 * next sync(). The drawer does not watch the player itself; its owner has to call sync() after a
 * change.
 */
#include "ui/local/local_player_queue_drawer.h"

#include "platform/fire_and_forget.h"
#include "state/local_player_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/local/local_player_format.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <functional>

using namespace LocalPlayerFormat;

namespace {
// What sync() stores on each item. KeyRole is not painted; rowKeys() reads it back as the row's
// identity.
enum Role { KeyRole = Qt::UserRole, TitleRole, DetailRole, CurrentRole };
constexpr int kRowHeight = 56;

// Paints a row from its roles. The handle and close icons are only pictures: QueueList decides
// what a press hits, using the same kHandleWidth and kCloseWidth, so a layout change here must be
// matched there.
class RowPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, kRowHeight}; }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const bool current = index.data(CurrentRole).toBool();
        if (current) {
            p->setPen(Qt::NoPen);
            p->setBrush(Painting::withAlpha(kGold, 0.13));
            p->drawRoundedRect(QRectF(r).adjusted(4, 2, -4, -2), 10, 10);
        }
        const int h = LocalPlayerQueueDrawer::kHandleWidth;
        const int c = LocalPlayerQueueDrawer::kCloseWidth;
        Icons::paint(*p, QRectF(r.left() + 8, r.center().y() - 10, 20, 20), Icons::DragHandle,
                     Painting::withAlpha(Qt::white, 0.38));
        Icons::paint(*p, QRectF(r.right() - c + 10, r.center().y() - 10, 20, 20), Icons::Close,
                     Painting::withAlpha(Qt::white, 0.54));
        // Keeps 4 px clear of the handle and close strips. A row 300 px wide from x 0 has its text
        // from 40, 216 px wide, ending just before the close strip at 260.
        const QRect text(r.left() + h + 4, r.top() + 8, r.width() - h - c - 8, r.height() - 16);
        QFont title = PlayerStyle::font(14, current ? QFont::Bold : QFont::Medium);
        p->setFont(title);
        p->setPen(current ? kGold : QColor(Qt::white));
        // Measured with the font just chosen, as the bold title of the current row takes more room
        // than the medium one.
        const QString t = QFontMetrics(title).elidedText(index.data(TitleRole).toString(), Qt::ElideRight, text.width());
        p->drawText(QRect(text.left(), text.top(), text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, t);
        p->setFont(PlayerStyle::font(11));
        p->setPen(Painting::withAlpha(Qt::white, 0.38));
        p->drawText(QRect(text.left(), text.top() + 22, text.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(DetailRole).toString());
        p->restore();
    }
};

// The list: drags start only from a row's handle; a drop asks the owner to
// move the entry instead of moving the row itself (the list follows the queue).
class QueueList : public QListWidget {
public:
    // The drop handler passes `to` as the row's final index, counted with the row already taken
    // out of its old place. Each callback may be left unset.
    std::function<void(int from, int to)> onMove;
    std::function<void(int row)> onTap;
    std::function<void(int row)> onRemove;

    explicit QueueList(QWidget *parent) : QListWidget(parent)
    {
        setObjectName(QStringLiteral("localPlayerQueueList"));
        setItemDelegate(new RowPainter(this));
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFrameShape(QFrame::NoFrame);
        setStyleSheet(QStringLiteral("QListWidget{background:transparent;}"));
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Has to follow setDragDropMode, which turns dragging on for InternalMove. From here each
        // press decides anew.
        setDragEnabled(false);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        const QModelIndex index = indexAt(e->position().toPoint());
        m_pressRow = index.isValid() ? index.row() : -1;
        const int x = e->position().toPoint().x();
        m_onHandle = index.isValid() && x < LocalPlayerQueueDrawer::kHandleWidth;
        // Set before the base handler runs, so the view treats this press as a possible drag only
        // when it began on the handle. The base handler also makes the pressed row current, which
        // dropEvent relies on.
        setDragEnabled(m_onHandle);
        QListWidget::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QListWidget::mouseReleaseEvent(e);
        const QModelIndex index = indexAt(e->position().toPoint());
        // A tap counts only when the left button is released on the row it was pressed on and the
        // press did not start on the handle; this also keeps a short, unfinished drag from playing
        // the row.
        if (!index.isValid() || index.row() != m_pressRow || m_onHandle || e->button() != Qt::LeftButton)
            return;
        const int x = e->position().toPoint().x();
        // Measured against the viewport, so a scroll bar does not shift the strip: in a 280 px
        // viewport, x from 240 on removes the row and anything left of it plays it.
        if (x >= viewport()->width() - LocalPlayerQueueDrawer::kCloseWidth) {
            if (onRemove)
                onRemove(index.row());
        } else if (onTap) {
            onTap(index.row());
        }
    }

    // Works out where the dragged row would end up and reports that through onMove. The drop is
    // accepted as a copy because a view deletes the source row after a drag that ends as a move.
    void dropEvent(QDropEvent *e) override
    {
        if (e->source() != this) {
            e->ignore();
            return;
        }
        const int from = currentRow();
        const QModelIndex at = indexAt(e->position().toPoint());
        // A drop below the last row matches no index and means the end of the list.
        int before = count();
        if (at.isValid()) {
            const QRect r = visualRect(at);
            // The upper half of a row means before it, the lower half after it.
            before = e->position().y() < r.center().y() ? at.row() : at.row() + 1;
        }
        // Taking the row out shifts later ones up by one. Dragging row 1 to the lower half of row
        // 3 gives before 4 and final index 3; dragging row 3 to the upper half of row 1 gives 1
        // for both.
        const int to = before > from ? before - 1 : before;
        // The rows stay as they are: the queue's change re-fills them.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        if (from >= 0 && onMove)
            onMove(from, to);
    }

private:
    int m_pressRow = -1;
    bool m_onHandle = false;
};
} // namespace

LocalPlayerQueueDrawer::LocalPlayerQueueDrawer(LocalPlayerState *player, QWidget *parent)
    : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("localPlayerQueueDrawer"));
    setFixedWidth(kWidth);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 14, 14);
    col->setSpacing(6);
    auto *header = new QHBoxLayout();
    auto *title = new PlainLabel(QStringLiteral("Play list"), this);
    title->setFont(Fonts::display(16));
    PlayerStyle::setInk(title, Qt::white);
    header->addWidget(title);
    header->addStretch(1);
    m_clear = new ClmButton(this);
    m_clear->setObjectName(QStringLiteral("localPlayerQueueClear"));
    m_clear->setText(QStringLiteral("Clear"));
    m_clear->setColor(kGold);
    m_clear->setTextFont(PlayerStyle::font(13, QFont::DemiBold));
    header->addWidget(m_clear);
    col->addLayout(header);
    auto *list = new QueueList(this);
    // m_list has the plain QListWidget type, so the callbacks below are set through the local
    // pointer.
    m_list = list;
    col->addWidget(m_list, 1);

    list->onMove = [this](int from, int to) { moveRow(from, to); };
    list->onTap = [this](int row) { tapRow(row); };
    list->onRemove = [this](int row) { removeRow(row); };
    connect(m_clear, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->clearQueue());
    });
}

void LocalPlayerQueueDrawer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1 px outline on whole pixels, which keeps it sharp.
    const QRectF r = QRectF(rect()).adjusted(6.5, 6.5, -6.5, -6.5);
    p.setBrush(Painting::withAlpha(QColor(0x16, 0x13, 0x10), 0.93));
    p.setPen(QPen(Painting::withAlpha(kGold, 0.2), 1));
    p.drawRoundedRect(r, 16, 16);
}

// Makes row i stand for queue entry i, reusing the items already there so that scroll position and
// selection are not lost to a rebuild. Surplus rows go first, from the end; missing ones are
// appended in the loop.
void LocalPlayerQueueDrawer::sync()
{
    if (!m_player)
        return;
    const QList<LocalMediaItem> &queue = m_player->queue();
    const int index = m_player->queueIndex();
    QHash<QString, int> seen;
    while (m_list->count() > queue.size())
        delete m_list->takeItem(m_list->count() - 1);
    for (int i = 0; i < queue.size(); ++i) {
        const LocalMediaItem &item = queue[i];
        // Counts earlier entries with the same path: the first "/a.flac" gets "pq-/a.flac", the
        // second "pq-/a.flac#2".
        const int n = ++seen[item.path];
        const QString key = QStringLiteral("pq-") + item.path + (n > 1 ? QStringLiteral("#%1").arg(n) : QString());
        QListWidgetItem *row = m_list->item(i);
        if (!row) {
            row = new QListWidgetItem();
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            m_list->addItem(row);
        }
        // Only what changed is set: a row repaints when its data does.
        const QString detail = queueRowDetail(i, item.isVideo, item.ext());
        if (row->data(KeyRole).toString() != key)
            row->setData(KeyRole, key);
        if (row->data(TitleRole).toString() != item.title)
            row->setData(TitleRole, item.title);
        if (row->data(DetailRole).toString() != detail)
            row->setData(DetailRole, detail);
        // When the index goes from 2 to 3, only those two rows are written. A new row has no value
        // yet, which reads as false.
        if (row->data(CurrentRole).toBool() != (i == index))
            row->setData(CurrentRole, i == index);
    }
}

QStringList LocalPlayerQueueDrawer::rowKeys() const
{
    QStringList keys;
    for (int i = 0; i < m_list->count(); ++i)
        keys << m_list->item(i)->data(KeyRole).toString();
    return keys;
}

void LocalPlayerQueueDrawer::moveRow(int from, int to)
{
    // Dropping a row back in its own place gives no target, so the player is not called at all.
    const std::optional<int> target = reorderTarget(from, to);
    if (!target || !m_player)
        return;
    m_player->reorderQueue(from, *target);
}

void LocalPlayerQueueDrawer::tapRow(int row)
{
    // The row number serves directly as the queue index, which holds as long as sync() has run
    // since the queue last changed.
    if (m_player)
        fireAndForget(m_player->playIndex(row));
}

void LocalPlayerQueueDrawer::removeRow(int row)
{
    if (m_player)
        fireAndForget(m_player->removeFromQueue(row));
}
