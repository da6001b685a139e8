/*
 * Keeps a table of objects by type: add() fills it, and lookup() creates an object when it is
 * first needed and runs its first-lookup action once. listen() ties a listener to an object's
 * changed signal. Only objects made by a create function are deleted here; those passed in
 * ready-made are not.
 */
#include "app_scope.h"

namespace {
AppScope *g_current = nullptr;
}

AppScope::AppScope(QObject *parent) : QObject(parent) {}

AppScope::~AppScope()
{
    // Cleared before the deletes, so that destructors run below do not find this scope as the
    // current one.
    if (g_current == this)
        g_current = nullptr;
    // Objects this scope created go in reverse order of creation.
    for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
        delete *it;
}

AppScope *AppScope::current() { return g_current; }

void AppScope::setCurrent(AppScope *scope) { g_current = scope; }

void AppScope::add(std::type_index type, const QString &name, QObject *object, std::function<QObject *()> create,
                   std::function<void(QObject *)> onFirstLookup)
{
    if (m_entries.contains(type))
        throw StateError(QStringLiteral("%1 is provided twice").arg(name));
    Entry entry;
    entry.name = name;
    entry.object = object;
    entry.create = std::move(create);
    entry.onFirstLookup = std::move(onFirstLookup);
    m_entries.insert(type, std::move(entry));
    m_order.append(name);
}

QObject *AppScope::lookup(std::type_index type, const QString &name)
{
    auto it = m_entries.find(type);
    if (it == m_entries.end())
        throw StateError(QStringLiteral("No provider of %1 above this view").arg(name));
    if (!it->object && it->create) {
        it->object = it->create();
        it->owned = true;
        m_created.push_back(it->object);
    }
    if (!it->looked) {
        // Set before the action runs, so a lookup of the same type from inside it does not start
        // it again.
        it->looked = true;
        // The action may look up other types and so rehash the table: take
        // what it needs first.
        QObject *object = it->object;
        auto action = it->onFirstLookup;
        if (action)
            action(object);
        return object;
    }
    return it->object;
}

void AppScope::listen(std::type_index type, QObject *object, QObject *listener, std::function<void()> rebuild)
{
    if (!listener || !object)
        return;
    auto &types = m_listeners[listener];
    // A listener that asks again on each rebuild is connected once per type.
    if (types.contains(type))
        return;
    const bool firstForListener = types.isEmpty();
    types.insert(type);
    // Without this removal, a later listener at the same address would pass for one already
    // connected.
    if (firstForListener)
        connect(listener, &QObject::destroyed, this, [this, listener]() { m_listeners.remove(listener); });
    if (auto *observable = qobject_cast<Observable *>(object))
        connect(observable, &Observable::changed, listener, std::move(rebuild));
}
