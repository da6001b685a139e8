/*
 * Shows the play queue as rows with a drag handle, a title, a kind and a remove button, and turns
 * what the user does to a row into requests. Painting and hit areas both take their rectangles
 * from rowLayout, so a button reacts where it is drawn. Play, remove and reorder go out as signals
 * for the owner to carry out, and sync is passed on to the model.
 */
#include "ui/local/local_queue_list.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/local/local_queue_model.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kButton = 36;
constexpr int kGlyph = 20;

struct RowLayout {
    QRect handle;
    QRect texts;
    QRect remove;
};

// right() is the last pixel inside a QRect, hence the + 1 terms. In a row of 300 by 56 at 0,0 the
// centre is y 27, the handle starts at 4,10, the remove button at 260,10, and the texts begin at
// 48 and are 260 - 8 - 48 = 204 wide. In rows narrower than 96 qMax holds that width at 0.
RowLayout rowLayout(const QRect &row)
{
    RowLayout l;
    const int midY = row.center().y();
    l.handle = QRect(row.left() + 4, midY - kButton / 2 + 1, kButton, kButton);
    l.remove = QRect(row.right() + 1 - 4 - kButton, midY - kButton / 2 + 1, kButton, kButton);
    const int left = l.handle.right() + 1 + 8;
    l.texts = QRect(left, row.top(), qMax(0, l.remove.left() - 8 - left), row.height());
    return l;
}


class QueueRowPainter : public ListRowPainter {
public:
    void paint(QPainter &painter, const Row &row) const override
    {
        const QColor fg = ClmColors::fg;
        const QColor accent = ClmColors::accent;
        const QColor muted = ClmColors::mutedInk();
        const bool current = row.index.data(LocalQueueModel::CurrentRole).toBool();
        const RowLayout l = rowLayout(row.rect);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paintCentred(painter, l.handle, Icons::DragHandle, muted, kGlyph);

        const QFont title = PlayerStyle::font(14, current ? QFont::Bold : QFont::Medium);
        const QFont small = PlayerStyle::font(11);
        const QFontMetrics tm(title);
        const QFontMetrics sm(small);
        // Title and kind are centred as one block: heights of 18 and 14 give 18 + 2 + 14 = 34,
        // which in a row of 56 starts at 27 + 1 - 17 = 11 and leaves 11 below.
        const int block = tm.height() + 2 + sm.height();
        const int top = l.texts.center().y() + 1 - block / 2;
        painter.setFont(title);
        painter.setPen(current ? accent : fg);
        painter.drawText(QRect(l.texts.left(), top, l.texts.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         tm.elidedText(row.index.data(Qt::DisplayRole).toString(), Qt::ElideRight, l.texts.width()));
        painter.setFont(small);
        painter.setPen(muted);
        painter.drawText(QRect(l.texts.left(), top + tm.height() + 2, l.texts.width(), sm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         row.index.data(LocalQueueModel::KindRole).toString());
        Icons::paintCentred(painter, l.remove, Icons::Close, muted, kGlyph);
    }

    QList<ListRowButton> buttons(const QModelIndex &, const QRect &rect) const override
    {
        const RowLayout l = rowLayout(rect);
        return {
            ListRowButton{LocalQueueList::Handle, l.handle, {}, true},
            ListRowButton{LocalQueueList::Remove, l.remove, {}, false},
        };
    }
};
} // namespace

LocalQueueList::LocalQueueList(LocalPlayerState *player, QWidget *parent) : VirtualList(parent)
{
    setObjectName(QStringLiteral("localQueueList"));
    setRowHeight(kRowHeight);
    setRowRadius(12);
    setReorderable(true);
    setRowPainter(std::make_unique<QueueRowPainter>());
    m_model = new LocalQueueModel(player, this);
    setModel(m_model);
    connect(this, &VirtualList::activated, this, &LocalQueueList::playRequested);
    connect(this, &VirtualList::buttonClicked, this, [this](int row, int button) {
        // The handle is listed as a button too, so its id has to be passed over here.
        if (button == Remove)
            Q_EMIT removeRequested(row);
    });
    connect(this, &VirtualList::moved, this, [this](int from, int to) {
        // A row dropped back in its own place asks for nothing; otherwise the drop row goes
        // through reorderTarget before it is sent.
        if (from != to)
            Q_EMIT reorderRequested(from, reorderTarget(from, to));
    });
}

// The model goes with this list's children, after the list has stopped
// listening to it.
LocalQueueList::~LocalQueueList() { setModel(nullptr); }

void LocalQueueList::sync() { m_model->sync(); }
