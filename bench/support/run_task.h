#pragma once
#include <QCoreApplication>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end from a benchmark's main, turning the event loop
// until it finishes; its failure is thrown again.
template<typename T>
T runTask(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    auto drive = [](QCoro::Task<T> t, auto *value, std::exception_ptr *error, bool *done) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                value->emplace(true);
            } else {
                value->emplace(co_await std::move(t));
            }
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
    };
    drive(std::move(task), &value, &error, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return *value;
}
