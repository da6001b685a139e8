#pragma once
#include "completer.h"

#include <QHash>
#include <qcoro/qcorotask.h>

#include <functional>

// One shared run per key: while a task for a key is in flight, further
// callers for that key await the same result instead of starting another.
template<typename Key, typename T>
class InFlight {
public:
    QCoro::Task<T> run(Key key, std::function<QCoro::Task<T>()> start)
    {
        if (auto it = m_running.find(key); it != m_running.end()) {
            auto shared = it.value();
            co_return co_await shared.future();
        }
        Completer<T> result;
        m_running.insert(key, result);
        drive(this->m_alive, &m_running, key, std::move(start), result);
        co_return co_await result.future();
    }

    bool contains(const Key &key) const { return m_running.contains(key); }
    int size() const { return int(m_running.size()); }

    ~InFlight() { *m_alive = false; }

private:
    static QCoro::Task<> drive(std::shared_ptr<bool> alive, QHash<Key, Completer<T>> *running, Key key,
                               std::function<QCoro::Task<T>()> start, Completer<T> result)
    {
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                value.emplace(true);
            } else {
                value.emplace(co_await start());
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (*alive)
            running->remove(key);
        if (error)
            result.completeError(error);
        else if constexpr (std::is_void_v<T>)
            result.complete();
        else
            result.complete(std::move(*value));
    }

    QHash<Key, Completer<T>> m_running;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
