#include "ui/kit/first_paint_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cstdio>

void FirstPaintProbe::install(QWidget *window)
{
    if (!window || !QCoreApplication::instance())
        return;
    // The window's own area may be covered by opaque children, which then
    // paint instead of it: watch every paint until one lands in the window.
    auto *probe = new FirstPaintProbe(window);
    QCoreApplication::instance()->installEventFilter(probe);
}

bool FirstPaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_seen && event->type() == QEvent::Paint) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == parent()) {
            m_seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // Reported after the paint (and its flush to the screen) has finished.
            QMetaObject::invokeMethod(this, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
            }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
