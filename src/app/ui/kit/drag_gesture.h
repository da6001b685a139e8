#pragma once
#include "ui/kit/velocity_tracker.h"

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QWidget;

// Recognises a mouse drag over a widget and everything inside it, along one
// axis (or freely). The drag starts once the pointer has moved more than the
// slop along the axis and further along it than across it; a press that first
// moves across the axis is left to others. From then on the drag owns the
// pointer: the pressed child gets a release outside itself (so a button does
// not click) and sees nothing more of it. With a slop of 0 the drag starts at
// the press (drag handles).
//
// Presses on sliders, scroll bars, text fields and on widgets with the
// property "clm_no_drag" set never start a drag. Only one drag runs at a time
// in the application.
class DragGesture : public QObject {
    Q_OBJECT
public:
    enum class Axis { Horizontal, Vertical, Free };

    DragGesture(QWidget *target, Axis axis);
    ~DragGesture() override;

    void setSlop(qreal pixels) { m_slop = pixels; }
    qreal slop() const { return m_slop; }
    // When set, a press starts a drag only where this returns true (the
    // pressed widget, the press position in the target).
    void setStartFilter(std::function<bool(QWidget *, QPointF)> filter) { m_startFilter = std::move(filter); }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    bool isDragging() const { return m_dragging; }
    // Ends a running drag with `cancelled`.
    void cancel();

    // Sets the property that keeps a widget (and what it holds) out of drags.
    static void exclude(QWidget *widget);

Q_SIGNALS:
    void started(QPointF positionInTarget);
    // `delta`: the movement since the last update (zero across a locked axis).
    void updated(QPointF delta, QPointF positionInTarget);
    // `velocity`: pixels per second (zero across a locked axis).
    void ended(QPointF velocity);
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongs(QWidget *widget) const;
    static bool excluded(QWidget *widget, QWidget *target);
    QPointF locked(QPointF value) const;
    void beginDrag(QPointF globalPos);
    void releaseChild();
    void reset();

    QPointer<QWidget> m_target;
    Axis m_axis;
    qreal m_slop = 8;
    bool m_enabled = true;
    std::function<bool(QWidget *, QPointF)> m_startFilter;

    bool m_pressed = false;
    bool m_rejected = false;
    bool m_dragging = false;
    bool m_synthesizing = false;
    QPointer<QWidget> m_pressedWidget;
    QPointF m_pressGlobal;
    QPointF m_lastGlobal;
    // The last event seen: an event that a child ignores travels on to its
    // parents, and is seen once more for each.
    QEvent::Type m_seenType = QEvent::None;
    QPointF m_seenGlobal;
    quint64 m_seenTimestamp = 0;
    VelocityTracker m_tracker;
};
