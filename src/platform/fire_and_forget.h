#pragma once
#include "log.h"

#include <qcoro/qcorotask.h>

#include <functional>

// Starts background work whose result nobody awaits. Any failure is dropped
// (handed to `onError` first when given, and logged at debug level under
// calimora.platform): an escaping exception must never end the process.
template<typename T>
void fireAndForget(QCoro::Task<T> task, std::function<void(std::exception_ptr)> onError = {})
{
    [](QCoro::Task<T> task, std::function<void(std::exception_ptr)> onError) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            logSetAside(lcPlatform, "Background work");
            if (onError) {
                try {
                    onError(std::current_exception());
                } catch (...) {
                    logSetAside(lcPlatform, "Handling a background failure");
                }
            }
        }
    }(std::move(task), std::move(onError));
}
