#pragma once
#include <qcoro/qcorotask.h>

#include <functional>

// Starts background work whose result nobody awaits. Any failure is dropped
// (handed to `onError` first when given): an escaping exception must never
// end the process.
template<typename T>
void fireAndForget(QCoro::Task<T> task, std::function<void(std::exception_ptr)> onError = {})
{
    [](QCoro::Task<T> task, std::function<void(std::exception_ptr)> onError) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            if (onError) {
                try {
                    onError(std::current_exception());
                } catch (...) {
                }
            }
        }
    }(std::move(task), std::move(onError));
}
