#include "first_paint_probe.h"

#include <QEvent>
#include <QWidget>

#include <cstdio>

void FirstPaintProbe::install(QWidget *window)
{
    if (window)
        window->installEventFilter(new FirstPaintProbe(window));
}

bool FirstPaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_seen && event->type() == QEvent::Paint) {
        m_seen = true;
        // Reported after the paint (and its flush to the screen) has finished.
        QMetaObject::invokeMethod(this, [] {
            std::fputs("first-paint\n", stdout);
            std::fflush(stdout);
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
