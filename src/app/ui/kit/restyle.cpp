/*
 * Broadcasts style changes through one process-wide object; the count rises before the signal, so
 * followers read the new generation.
 */
#include "ui/kit/restyle.h"

Restyle &Restyle::instance()
{
    static Restyle *hub = new Restyle;
    return *hub;
}

void Restyle::follow(QObject *context, std::function<void()> apply)
{
    QObject::connect(&instance(), &Restyle::changed, context, [apply = std::move(apply)] { apply(); });
}

void Restyle::announce()
{
    Restyle &hub = instance();
    ++hub.m_generation;
    Q_EMIT hub.changed();
}
