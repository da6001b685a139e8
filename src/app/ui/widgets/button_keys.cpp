/*
 * Gives buttons one shared rule for Enter and keeps the hover flag that painted buttons draw from.
 */
#include "ui/widgets/button_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>

bool pressOnEnter(QAbstractButton *button, QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; with Ctrl, Shift or
    // Alt the key is left alone.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Taken even when the button is disabled, so the key does not travel on to a parent.
    event->accept();
    if (button->isEnabled())
        button->click();
    return true;
}

void PaintedButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

void PaintedButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
