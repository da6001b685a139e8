#pragma once
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

// Runs blocking `work` on `pool`; the awaiting coroutine resumes on its own
// thread with the result. A failure of the work is thrown to the awaiter.
template<typename T>
QCoro::Task<T> runOnWorker(QThreadPool &pool, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() {
        try {
            promise->addResult(work());
        } catch (...) {
            // Handed to the awaiter, which decides what the failure means.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    T result = co_await future;
    co_return result;
}
