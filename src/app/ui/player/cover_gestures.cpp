#include "ui/player/cover_gestures.h"

#include "ui/kit/haptics.h"

#include <QMouseEvent>

#include <cmath>

CoverGestures::CoverGestures(QWidget *child, std::function<void()> onTap, std::function<void()> onPrevious,
                             std::function<void()> onToggle, std::function<void()> onNext,
                             std::function<void()> onLongPress, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_onPrevious(std::move(onPrevious)), m_onToggle(std::move(onToggle)),
      m_onNext(std::move(onNext)), m_onLongPress(std::move(onLongPress))
{
    setObjectName(QStringLiteral("coverGestures"));
    setChild(child);
}

void CoverGestures::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child) {
        // Gone from the tree at once, deleted on the next turn (it may be
        // inside an event handler now).
        m_child->hide();
        m_child->setParent(nullptr);
        m_child->deleteLater();
    }
    m_child = child;
    if (child) {
        child->setParent(this);
        // The gestures are this widget's; the picture only shows.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        child->setGeometry(rect());
        child->show();
    }
}

void CoverGestures::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
}

void CoverGestures::reset()
{
    m_pressed = false;
    m_longPressTimer.cancel();
}

void CoverGestures::press(QPointF position)
{
    if (m_waitingSecondTap) {
        // The second press of a double tap chooses the action by its place.
        m_tapTimer.cancel();
        m_waitingSecondTap = false;
        m_consumed = true;
        const double w = width();
        const double x = position.x();
        Haptics::lightImpact();
        if (x < 0.33 * w) {
            if (m_onPrevious)
                m_onPrevious();
        } else if (x > 0.66 * w) {
            if (m_onNext)
                m_onNext();
        } else if (m_onToggle) {
            m_onToggle();
        }
        return;
    }
    m_pressed = true;
    m_consumed = false;
    m_pressAt = position;
    m_longPressTimer = Scheduler::instance().singleShot(kLongPressMs, [this]() {
        m_pressed = false;
        m_consumed = true;
        if (m_onLongPress)
            m_onLongPress();
    });
}

void CoverGestures::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press(event->position());
}

void CoverGestures::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The toolkit reports the second press of a quick pair as a double click.
    if (event->button() != Qt::LeftButton)
        return;
    press(event->position());
}

void CoverGestures::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF moved = event->position() - m_pressAt;
    if (std::hypot(moved.x(), moved.y()) > kSlop)
        reset();
}

void CoverGestures::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_longPressTimer.cancel();
    if (m_consumed) {
        m_consumed = false;
        return;
    }
    if (!m_pressed)
        return;
    m_pressed = false;
    if (!rect().contains(event->position().toPoint()))
        return;
    // A tap counts once no second press follows in time.
    m_waitingSecondTap = true;
    m_tapTimer = Scheduler::instance().singleShot(kDoubleTapMs, [this]() {
        m_waitingSecondTap = false;
        if (m_onTap)
            m_onTap();
    });
}
