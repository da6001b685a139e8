/*
 * Walks widget trees depth first for the controls Tab can stop at and links each to the next. The
 * chain reflects what is hidden at the time of the call, so link has to run again after that
 * changes.
 */
#include "ui/account/tab_chain.h"

#include <QKeyEvent>
#include <QWidget>

namespace {
void collect(QWidget *w, QList<QWidget *> &out)
{
    // A hidden widget takes its whole subtree out.
    if (!w || w->isHidden())
        return;
    // A widget with a focus proxy passes its focus on, so it is no stop itself.
    if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
        out.append(w);
    for (QObject *child : w->children())
        if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
            collect(static_cast<QWidget *>(child), out);
}
} // namespace

namespace TabChain {
QList<QWidget *> stops(const QList<QWidget *> &roots)
{
    QList<QWidget *> out;
    for (QWidget *root : roots)
        collect(root, out);
    return out;
}

void link(const QList<QWidget *> &roots)
{
    const QList<QWidget *> chain = stops(roots);
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

bool isEnter(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
} // namespace TabChain
