/*
 * Keeps one process-wide flag; the new value is stored before changed() goes out, so slots that
 * read shown() see it.
 */
#include "status_item_presence.h"

StatusItemPresence &StatusItemPresence::instance()
{
    static StatusItemPresence presence;
    return presence;
}

bool StatusItemPresence::shown()
{
    return instance().m_shown;
}

void StatusItemPresence::setShown(bool shown)
{
    StatusItemPresence &presence = instance();
    if (presence.m_shown == shown)
        return;
    presence.m_shown = shown;
    Q_EMIT presence.changed(shown);
}
