#pragma once
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// A one-shot result that any number of coroutines can await; completed once by
// whoever produces it. Later completions are ignored. Waiters are resumed in
// the order they started waiting, on the completing call's stack.
template<typename T = void>
class Completer {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return value.has_value() || error; }
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const noexcept { return m_state->done(); }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
        T await_resume() const
        {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            if constexpr (!std::is_void_v<T>)
                return *m_state->value;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done(); }

    template<typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value)
    {
        if (m_state->done())
            return;
        m_state->value.emplace(std::move(value));
        resumeAll();
    }

    template<typename U = T>
        requires std::is_void_v<U>
    void complete()
    {
        if (m_state->done())
            return;
        m_state->value.emplace();
        resumeAll();
    }

    void completeError(std::exception_ptr error)
    {
        if (m_state->done() || !error)
            return;
        m_state->error = std::move(error);
        resumeAll();
    }

    template<typename E>
    void completeError(E error) { completeError(std::make_exception_ptr(std::move(error))); }

    // Awaitable: `co_await completer.future()`.
    Awaiter future() const { return Awaiter(m_state); }

    // The same result as a task.
    QCoro::Task<T> task() const
    {
        auto state = m_state;
        co_return co_await Awaiter(state);
    }

private:
    void resumeAll()
    {
        // Keep the state alive while waiters run: one of them may drop the last
        // completer that refers to it.
        auto keep = m_state;
        auto waiters = std::move(keep->waiters);
        keep->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<State> m_state;
};
