#pragma once
#include "platform/scheduler.h"
#include "ui/kit/list_row_painter.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <memory>

class AnimationTicker;
class QAbstractItemModel;

// The one list view of the app for lists of any length: a column of rows of
// one height over a Qt item model (the rows of its root), painted by a
// ListRowPainter. Only the rows on screen are painted; there is no widget per
// row, so a list of 50,000 entries costs what a list of 20 does.
//
// The list follows the model's signals: dataChanged repaints the rows named
// (when on screen), rowsInserted / rowsRemoved / rowsMoved repaint only when
// the shifted rows are on screen, and a reset reads the row count again. The
// current row (the selection), the hovered row and a drag in progress follow
// inserts, removals and moves.
//
// Mouse: a press selects a row; a tap on a row reports activated(row), a tap
// on a painted button reports buttonClicked(row, id). When reorderable, a
// press on a button marked dragHandle lifts its row at once; the row follows
// the pointer on a raised surface, the others make room around the gap it
// would drop into, and the list scrolls while the pointer is near its top or
// bottom edge. Escape or a model change that removes the row cancels the drag.
//
// A press held still for kLongPressMs, a Ctrl+click and the Space key report
// longPressed(row) instead of activated(row) (song lists toggle the row's
// selection with it).
//
// An optional header widget (setHeader) scrolls with the rows, above the
// first: a page keeps its title block, chips and buttons in one scrolling
// column with the list. A control of the header that takes the keyboard
// focus is scrolled into view.
//
// Keyboard: Up, Down, Home, End, PageUp and PageDown move the current row;
// Right and Left step through the current row's painted buttons and back to
// the row itself; Enter or Return presses the button so chosen (reported as
// buttonClicked) or else activates the row; when reorderable, Ctrl (or Alt) with Up or
// Down moves it by one place. The current row shows a focus ring while the
// list has the focus.
//
// A move (drag or keyboard) is reported as moved(from, to): `to` is the index
// the row has after the move, counted in the list without it (row 0 of five
// to the end gives (0, 4)); a drop at its own place is not reported. The list
// does not touch the model: the owner applies the move to its data, whose
// model then announces it (rowsMoved or a reset).
class VirtualList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kEdgeZone = 48;
    static constexpr qint64 kLongPressMs = 500;

    explicit VirtualList(QWidget *parent = nullptr);
    ~VirtualList() override;

    // The model is not owned; it may be null.
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }
    void setRowPainter(std::unique_ptr<ListRowPainter> painter);
    ListRowPainter *rowPainter() const { return m_painter.get(); }

    // The widget above the first row (the list takes it; null removes it).
    void setHeader(QWidget *header);
    QWidget *header() const { return m_header; }
    int headerHeight() const { return m_headerHeight; }

    // Rows no wider than this, centred in a wider list (0: the full width).
    // The header keeps the full width; it centres its own content.
    void setMaxRowWidth(int pixels);
    int maxRowWidth() const { return m_maxRowWidth; }
    // Where rows stand across the viewport.
    int rowLeft() const;
    int rowWidth() const;

    void setRowHeight(int pixels);
    int rowHeight() const { return m_rowHeight; }
    int rowCount() const { return m_count; }
    void setReorderable(bool on);
    bool isReorderable() const { return m_reorderable; }
    // The corner radius of the row marks and of the lifted row's surface.
    void setRowRadius(qreal radius);

    int currentRow() const { return m_current; }
    // -1 clears it. The row is scrolled into view.
    void setCurrentRow(int row);
    int hoveredRow() const { return m_hover; }
    // The button of the current row chosen with the arrow keys, or -1.
    int keyButton() const { return m_keyButton; }

    // A row's rect in the viewport (where it stands when nothing is dragged);
    // the row at a viewport point, or -1.
    QRect rowRect(int row) const;
    int rowAt(QPoint viewportPoint) const;
    // A button of a row in viewport coordinates (an empty rect when it has
    // no such button).
    QRect buttonRect(int row, int buttonId) const;
    void scrollToRow(int row);
    // The rows on screen now, first and last (-1, -1 when none).
    QPair<int, int> visibleRows() const;

    bool isDragging() const { return m_dragFrom >= 0; }
    // The drop index of a row `from` of `count` rows of `rowHeight` whose
    // top is at `draggedTop`: the nearest gap among the other rows.
    static int dropIndex(int count, int from, double draggedTop, int rowHeight);

Q_SIGNALS:
    void activated(int row);
    void longPressed(int row);
    void buttonClicked(int row, int buttonId);
    void currentRowChanged(int row);
    void dragStarted(int row);
    void moved(int from, int to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Hit {
        int row = -1;
        int button = -1;
        bool handle = false;
    };

    Hit hitAt(QPoint viewportPoint) const;
    int scrollY() const;
    // A row's top in content coordinates (the header lies above row 0).
    int rowTop(int row) const { return m_headerHeight + row * m_rowHeight; }
    void layoutHeader();
    void onFocusChanged(QWidget *old, QWidget *now);
    void updateScrollRange();
    void updateRow(int row);
    void updateRowsFrom(int first);
    void setHover(Hit hit);
    void refreshHover();
    void restyle();
    void paintRow(QPainter &painter, int row, const QRect &rect, bool lifted);
    // A row moved by the model: where an index that pointed at `row` points now.
    static int followInsert(int row, int first, int count);
    static int followRemove(int row, int first, int count);
    static int followMove(int row, int first, int count, int destination);

    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onRowsMoved(const QModelIndex &parent, int first, int last, const QModelIndex &destParent, int destination);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onReset();

    void startDrag(int row, QPoint viewportPoint);
    double draggedTop() const;
    int dropSlot() const;
    void finishDrag();
    void cancelDrag();
    void onFrame();
    void moveCurrentBy(int delta);
    // Steps the key button of the current row by `delta` (-1 is the row).
    void stepKeyButton(int delta);

    QPointer<QWidget> m_header;
    int m_headerHeight = 0;
    // A press that may turn into a long press.
    Timer m_longPress;
    QPoint m_pressAt;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_modelConnections;
    std::unique_ptr<ListRowPainter> m_painter;
    AnimationTicker *m_ticker;
    int m_count = 0;
    int m_rowHeight = 48;
    int m_maxRowWidth = 0;
    qreal m_radius = 14;
    bool m_reorderable = false;
    int m_current = -1;
    int m_hover = -1;
    int m_hoverButton = -1;
    int m_keyButton = -1;
    // The press under way: its row and button (-1 for the row itself).
    int m_pressRow = -1;
    int m_pressButton = -1;
    // The drag under way: the lifted row, where it was pressed (in content
    // coordinates), its top then, and the pointer's place in the viewport.
    int m_dragFrom = -1;
    double m_pressContentY = 0;
    double m_pressTop = 0;
    double m_pointerY = 0;
};
