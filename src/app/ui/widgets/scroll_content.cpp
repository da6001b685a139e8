/*
 * Raises the minimum height to what the layout needs at the current width, after the base class
 * has handled a resize or layout request.
 */
#include "ui/widgets/scroll_content.h"

#include <QEvent>
#include <QLayout>

bool ScrollContent::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        fit();
    return handled;
}

void ScrollContent::fit()
{
    if (!layout() || !layout()->hasHeightForWidth())
        return;
    const int h = layout()->totalHeightForWidth(width());
    // A new minimum height causes another layout request; comparing first lets that settle.
    if (h != minimumHeight())
        setMinimumHeight(h);
}
