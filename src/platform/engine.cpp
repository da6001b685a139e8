/*
 * Plug-ins are held through guarded pointers, so a destroyed one looks up as null.
 */
#include "engine.h"

#include <QMainWindow>

Engine::Engine(QObject *parent) : QObject(parent) {}

void Engine::registerPlugin(const QString &name, QObject *plugin) { m_plugins.insert(name, plugin); }

QObject *Engine::plugin(const QString &name) const { return m_plugins.value(name); }
