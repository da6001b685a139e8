#pragma once
#include <QColor>
#include <QList>
#include <QScrollArea>

class AnimationTicker;
class DragGesture;

// A vertical list of rows that the user reorders by dragging a row's handle.
// A press on a handle (a widget marked with markHandle) lifts its row at
// once; the row follows the pointer, the others make room, and the list
// scrolls when the pointer nears its top or bottom edge. On release the row
// drops into the nearest gap and the list reports (from, to): `to` is the
// index the row has after the move, counted in the list without it — moving
// row 0 of five to the end gives (0, 4). A drop at its own place is not
// reported.
class ReorderList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kEdgeZone = 48;

    explicit ReorderList(QWidget *parent = nullptr);
    ~ReorderList() override;

    // Replaces the rows (the list takes them); the scroll position stays.
    void setRows(const QList<QWidget *> &rows);
    int rowCount() const { return int(m_rows.size()); }
    QWidget *row(int index) const { return m_rows.value(index); }
    // Marks `handle`, a widget inside a row, as the place a drag starts.
    static void markHandle(QWidget *handle);

    // The lifted row's surface (an invalid colour draws none).
    void setLiftStyle(const QColor &fill, qreal radius);
    bool isDragging() const { return m_from >= 0; }

    // The drop index for a row `from` whose top is at `draggedTop`, given the
    // heights of all rows: the gap nearest to it among the other rows.
    static int dropIndex(const QList<int> &heights, int from, double draggedTop);

Q_SIGNALS:
    void dragStarted(int index);
    void moved(int from, int to);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Content;
    void layoutRows();
    QList<int> heights() const;
    double draggedTop() const;
    void onDragStart(QPointF position);
    void onDragUpdate(QPointF position);
    void onDragEnd();
    void onFrame();
    void endDrag();

    Content *m_content;
    DragGesture *m_drag;
    AnimationTicker *m_ticker;
    QList<QWidget *> m_rows;
    QColor m_liftFill;
    qreal m_liftRadius = 14;
    int m_from = -1;
    double m_pressContentY = 0;
    double m_pressTop = 0;
    double m_pointerViewportY = 0;
};
