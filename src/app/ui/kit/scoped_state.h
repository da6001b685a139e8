#pragma once
#include "platform/app_scope.h"
#include "platform/log.h"

// One of the app's state objects from `scope`, or null when there is no
// scope or it cannot hand the object out: a view shown without the whole app
// (a preview, a test) then goes without it. `what` names the lookup in the
// debug log.
template<typename T>
T *scopedState(const char *what, AppScope *scope = AppScope::current())
{
    if (!scope)
        return nullptr;
    try {
        return scope->read<T>();
    } catch (...) {
        logSetAside(lcUi, what);
        return nullptr;
    }
}

// As scopedState, and `rebuild` runs whenever the object notifies, for as long
// as `listener` lives.
template<typename T>
T *watchedState(QObject *listener, std::function<void()> rebuild, const char *what, AppScope *scope = AppScope::current())
{
    if (!scope)
        return nullptr;
    try {
        return scope->watch<T>(listener, std::move(rebuild));
    } catch (...) {
        logSetAside(lcUi, what);
        return nullptr;
    }
}
