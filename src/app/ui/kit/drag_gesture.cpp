/*
 * Turns the application's mouse events into started, updated, ended and cancelled signals for one
 * target widget. An application-wide event filter records a press, and the moves after it decide
 * between a drag and a rejection; a release or a cancel brings the state back to idle through
 * reset(). All instances share one pointer to the running gesture, which keeps a second one from
 * starting.
 */
#include "ui/kit/drag_gesture.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <cmath>

namespace {
// The gesture whose drag is running, or null; set in beginDrag() and cleared by reset() and the
// destructor.
QPointer<DragGesture> g_active;
const char *const kNoDragProperty = "clm_no_drag";
} // namespace

DragGesture::DragGesture(QWidget *target, Axis axis) : QObject(target), m_target(target), m_axis(axis)
{
    // Installed on the application because a filter on the target alone would not see events
    // delivered to its children.
    qApp->installEventFilter(this);
}

DragGesture::~DragGesture()
{
    if (g_active == this)
        g_active = nullptr;
}

void DragGesture::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        cancel();
}

void DragGesture::exclude(QWidget *widget) { widget->setProperty(kNoDragProperty, true); }

bool DragGesture::belongs(QWidget *widget) const
{
    // isAncestorOf() stops at window borders, so a dialog parented inside the target does not
    // belong to it.
    return m_target && widget && (widget == m_target || m_target->isAncestorOf(widget));
}

bool DragGesture::excluded(QWidget *widget, QWidget *target)
{
    // The walk goes from the pressed widget up to and including the target, so a press on an inner
    // part of a text field is caught through its parent.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(kNoDragProperty).toBool())
            return true;
        if (qobject_cast<QAbstractSlider *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w)
            || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QComboBox *>(w))
            return true;
        if (w == target)
            break;
    }
    return false;
}

QPointF DragGesture::locked(QPointF value) const
{
    switch (m_axis) {
    case Axis::Horizontal:
        return {value.x(), 0};
    case Axis::Vertical:
        return {0, value.y()};
    case Axis::Free:
        break;
    }
    return value;
}

void DragGesture::cancel()
{
    const bool was = m_dragging;
    // Reset before the signal, so that a slot sees an idle gesture and can start anew.
    reset();
    if (was)
        Q_EMIT cancelled();
}

void DragGesture::reset()
{
    m_pressed = false;
    m_rejected = false;
    m_dragging = false;
    m_pressedWidget = nullptr;
    if (g_active == this)
        g_active = nullptr;
}

void DragGesture::releaseChild()
{
    // The child saw the press; a release far outside it ends its own handling
    // without a click.
    if (!m_pressedWidget)
        return;
    const QPointF outside(-100000, -100000);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, outside, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() passes through this same filter at once; without the flag the made-up release
    // would count as the end of the press.
    m_synthesizing = true;
    QCoreApplication::sendEvent(m_pressedWidget, &release);
    m_synthesizing = false;
}

void DragGesture::beginDrag(QPointF globalPos)
{
    m_dragging = true;
    g_active = this;
    m_lastGlobal = globalPos;
    Q_EMIT started(m_target ? m_target->mapFromGlobal(globalPos) : globalPos);
}

bool DragGesture::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    if (m_synthesizing || !m_enabled || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!belongs(widget))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF global = mouse->globalPosition();
    // Handling a repeated press again would replace m_pressedWidget with a parent of the widget
    // that was really pressed.
    if (type == m_seenType && global == m_seenGlobal && mouse->timestamp() == m_seenTimestamp)
        return false;
    m_seenType = type;
    m_seenGlobal = global;
    m_seenTimestamp = mouse->timestamp();

    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (m_dragging) {
            // A press without the release of the last drag (the release went
            // elsewhere): the old drag is over.
            cancel();
        }
        reset();
        if (g_active && g_active != this)
            return false;
        if (excluded(widget, m_target))
            return false;
        const QPointF local = m_target->mapFromGlobal(global);
        if (m_startFilter && !m_startFilter(widget, local))
            return false;
        m_pressed = true;
        m_pressedWidget = widget;
        m_pressGlobal = global;
        m_lastGlobal = global;
        m_tracker.reset();
        m_tracker.addPosition(global);
        // The press is swallowed here, so the child has nothing to be released from.
        if (m_slop <= 0) {
            beginDrag(global);
            return true;
        }
        return false;
    }

    if (type == QEvent::MouseMove) {
        if (!m_pressed || m_rejected)
            return false;
        // The button went up without a release reaching this filter. cancel() stays silent if no
        // drag had started.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            cancel();
            return false;
        }
        if (!m_target->isVisible()) {
            cancel();
            return false;
        }
        m_tracker.addPosition(global);
        if (!m_dragging) {
            if (g_active && g_active != this)
                return false;
            const QPointF moved = global - m_pressGlobal;
            const qreal along = m_axis == Axis::Horizontal ? std::abs(moved.x())
                : m_axis == Axis::Vertical                 ? std::abs(moved.y())
                                                           : std::hypot(moved.x(), moved.y());
            const qreal across = m_axis == Axis::Horizontal ? std::abs(moved.y())
                : m_axis == Axis::Vertical                  ? std::abs(moved.x())
                                                            : 0;
            // With a horizontal axis and a slop of 8, a move of (10, 4) starts the drag, (10, 12)
            // rejects the press and (5, 3) waits for more. A free drag has an across of 0, so a
            // positive slop never rejects it.
            if (along > m_slop && along > across) {
                releaseChild();
                // Starting from the press point leaves m_lastGlobal there, so the first update
                // includes the distance covered within the slop.
                beginDrag(m_pressGlobal);
            } else if (across > m_slop) {
                m_rejected = true;
                return false;
            } else {
                return false;
            }
        }
        const QPointF delta = locked(global - m_lastGlobal);
        m_lastGlobal = global;
        if (!delta.isNull())
            Q_EMIT updated(delta, m_target->mapFromGlobal(global));
        return true;
    }

    // Release.
    if (mouse->button() != Qt::LeftButton || !m_pressed)
        return false;
    const bool wasDragging = m_dragging;
    if (wasDragging) {
        // The pointer may have moved since the last move event; that remainder goes out as an
        // update before ended.
        m_tracker.addPosition(global);
        const QPointF delta = locked(global - m_lastGlobal);
        if (!delta.isNull())
            Q_EMIT updated(delta, m_target->mapFromGlobal(global));
    }
    const QPointF velocity = locked(m_tracker.velocity());
    reset();
    if (wasDragging) {
        Q_EMIT ended(velocity);
        return true;
    }
    // No drag took place, so the child gets its release and can click.
    return false;
}
