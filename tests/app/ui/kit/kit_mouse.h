#pragma once
#include "manual_scheduler.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

// Mouse drags for widget tests: the press goes to the deepest widget under
// the point, and the moves and the release go to that same widget, as Qt's
// implicit mouse grab does. The manual clock moves `stepMs` before each move.
namespace KitMouse {

inline QWidget *widgetAt(QWidget *root, QPoint point)
{
    QWidget *child = root->childAt(point);
    return child ? child : root;
}

struct Drag {
    QPointer<QWidget> target;
    QPoint globalAt; // the pointer, in global coordinates (the target may move under it)
    QPoint local() const { return target ? target->mapFromGlobal(globalAt) : QPoint(); }
};

inline Drag press(QWidget *root, QPoint point)
{
    QWidget *target = widgetAt(root, point);
    const QPoint local = target->mapFrom(root, point);
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    return Drag{target, target->mapToGlobal(local)};
}

inline void move(Drag &drag, ManualScheduler &clock, QPoint delta, int steps, qint64 stepMs)
{
    const QPoint from = drag.globalAt;
    for (int i = 1; i <= steps; ++i) {
        clock.advance(stepMs);
        drag.globalAt = from + delta * i / steps;
        if (drag.target)
            QTest::mouseMove(drag.target, drag.local());
    }
}

inline void release(Drag &drag)
{
    if (drag.target)
        QTest::mouseRelease(drag.target, Qt::LeftButton, {}, drag.local());
}

// Press at `point` of `root`, move by `delta` in `steps`, release.
inline void drag(QWidget *root, ManualScheduler &clock, QPoint point, QPoint delta, int steps, qint64 stepMs)
{
    Drag d = press(root, point);
    move(d, clock, delta, steps, stepMs);
    release(d);
}

} // namespace KitMouse
