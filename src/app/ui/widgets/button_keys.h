#pragma once

class QAbstractButton;
class QKeyEvent;

// Enter and Return press a focused button of the app, as Space does (Qt's
// buttons outside a dialog let them through). True when the key was taken.
bool pressOnEnter(QAbstractButton *button, QKeyEvent *event);
