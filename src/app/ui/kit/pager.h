#pragma once
#include <QEasingCurve>
#include <QHash>
#include <QWidget>

#include <functional>

class DragGesture;
class TweenAnimation;

// Full-size pages side by side (horizontal) or one above the other
// (vertical), moved by dragging. It reports a page change whenever its
// position, rounded to the nearest page, becomes another page: during a drag
// as soon as more than half of the neighbouring page is in view (a drag taken
// back reports the first page again), during animations, and after jumps.
// On release it settles on the nearest page, or on the next one in the
// direction of a fling. A mouse wheel or trackpad turns one page per notch
// (120 eighths of a degree) along the pager's axis.
//
// Pages come from a builder: a page is built when it comes into view (or next
// to it) and dropped when it is two or more pages away, so long lists of
// pages cost little. Fixed pages (setPages) are kept.
class Pager : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFlingVelocity = 100; // px/s
    static constexpr qint64 kSettleMs = 300;

    explicit Pager(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~Pager() override;

    Qt::Orientation orientation() const { return m_orientation; }

    // Replaces the pages; the position stays (clamped to the new count).
    void setPageBuilder(int count, std::function<QWidget *(int index)> builder);
    // Fixed pages, owned by the pager and never dropped.
    void setPages(const QList<QWidget *> &pages);
    int count() const { return m_count; }

    // The position in pages (1.5: half way between pages 1 and 2).
    double position() const { return m_position; }
    // The position rounded to the nearest page.
    int currentPage() const { return m_reported; }
    // The page widget at `index` when it is built, else null.
    QWidget *pageAt(int index) const { return m_built.value(index); }

    void jumpToPage(int index);
    void animateToPage(int index, qint64 ms = kSettleMs, QEasingCurve curve = QEasingCurve::OutCubic);
    bool isDragging() const;
    void setDragEnabled(bool enabled);

Q_SIGNALS:
    void pageChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double extent() const;
    void setPosition(double position);
    void layoutPages();
    void clearPages();
    void onDragUpdate(QPointF delta);
    void onDragEnd(QPointF velocity);

    Qt::Orientation m_orientation;
    DragGesture *m_drag;
    TweenAnimation *m_animation;
    std::function<QWidget *(int)> m_builder;
    bool m_fixed = false;
    int m_count = 0;
    double m_position = 0;
    int m_reported = 0;
    int m_wheel = 0;
    QHash<int, QWidget *> m_built;
};
