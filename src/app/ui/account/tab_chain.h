#pragma once
#include <QList>

class QKeyEvent;
class QWidget;

// Keyboard order of the account forms.
namespace TabChain {
// The controls under `roots` that Tab stops at, in the order given (each
// root's own controls in the order they were made); hidden ones are left out.
QList<QWidget *> stops(const QList<QWidget *> &roots);
// Chains those controls so that Tab visits them in that order.
void link(const QList<QWidget *> &roots);
// True for Return and Enter without a modifier other than the keypad's.
bool isEnter(const QKeyEvent *event);
} // namespace TabChain
