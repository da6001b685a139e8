#pragma once
#include "platform/scheduler.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// The gestures of the cover: a tap, a long press, and a double tap whose
// action is chosen at the second press by its place across the cover (left
// third: previous, right third: next, else play/pause).
class CoverGestures : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDoubleTapMs = 300;
    static constexpr qint64 kLongPressMs = 500;
    static constexpr qreal kSlop = 8;

    CoverGestures(QWidget *child, std::function<void()> onTap, std::function<void()> onPrevious,
                   std::function<void()> onToggle, std::function<void()> onNext, std::function<void()> onLongPress,
                   QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    void setChild(QWidget *child);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void press(QPointF position);
    void reset();

    QPointer<QWidget> m_child;
    std::function<void()> m_onTap;
    std::function<void()> m_onPrevious;
    std::function<void()> m_onToggle;
    std::function<void()> m_onNext;
    std::function<void()> m_onLongPress;
    Timer m_tapTimer;
    Timer m_longPressTimer;
    QPointF m_pressAt;
    bool m_pressed = false;
    bool m_waitingSecondTap = false;
    bool m_consumed = false;
};
