#pragma once
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Runs blocking `work` on `pool`; the awaiting coroutine resumes on its own
// thread with the result. A failure of the work is thrown to the awaiter.
//
// The result is handed over by move, not through the future's result store:
// the awaiter's future watcher keeps that store until it is deleted later,
// so a large result would be freed there, on the awaiting thread, after its
// last user let it go.
template<typename T>
QCoro::Task<T> runOnWorker(QThreadPool &pool, std::function<T()> work)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    pool.start([promise, outcome, work = std::move(work)]() {
        try {
            outcome->value.emplace(work());
        } catch (...) {
            // Handed to the awaiter, which decides what the failure means.
            outcome->error = std::current_exception();
        }
        promise->finish();
    });
    co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    T result = std::move(*outcome->value);
    outcome->value.reset();
    co_return result;
}
