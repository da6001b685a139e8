#pragma once
#include <QAbstractButton>

class QKeyEvent;

// Enter and Return press a focused button of the app, as Space does (Qt's
// buttons outside a dialog let them through). True when the key was taken.
bool pressOnEnter(QAbstractButton *button, QKeyEvent *event);

// A painted button of the app: Enter presses it (see above), and it repaints
// as the pointer comes and goes, telling its paint code through hovered().
class PaintedButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    bool hovered() const { return m_hover; }
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hover = false;
};
