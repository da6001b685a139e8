#pragma once
#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <memory>

// A counting semaphore for coroutines. Waiters are served first come, first
// served; a release hands the slot straight to the longest waiter.
class AsyncSemaphore {
    struct State {
        int available = 0;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    explicit AsyncSemaphore(int permits) : m_state(std::make_shared<State>()) { m_state->available = permits; }
    AsyncSemaphore(const AsyncSemaphore &) = delete;
    AsyncSemaphore &operator=(const AsyncSemaphore &) = delete;

    // Holds one slot until destroyed (or released early).
    class Permit {
    public:
        Permit() = default;
        explicit Permit(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Permit(Permit &&other) noexcept : m_state(std::move(other.m_state)) {}
        Permit &operator=(Permit &&other) noexcept
        {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Permit() { release(); }
        void release()
        {
            if (auto state = std::move(m_state))
                AsyncSemaphore::releaseSlot(state);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const noexcept
        {
            if (m_state->available > 0 && m_state->waiters.empty()) {
                --m_state->available;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
        Permit await_resume() { return Permit(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    // `auto permit = co_await semaphore.acquire();`
    Awaiter acquire() { return Awaiter(m_state); }

    int available() const { return m_state->available; }
    int waiting() const { return int(m_state->waiters.size()); }

private:
    static void releaseSlot(const std::shared_ptr<State> &state)
    {
        if (!state->waiters.empty()) {
            auto next = state->waiters.front();
            state->waiters.pop_front();
            next.resume(); // the slot passes to it directly
        } else {
            ++state->available;
        }
    }

    std::shared_ptr<State> m_state;
};

// An async mutex: one holder at a time, waiters in FIFO order.
class AsyncMutex {
public:
    using Lock = AsyncSemaphore::Permit;
    AsyncSemaphore::Awaiter lock() { return m_semaphore.acquire(); }
    bool isLocked() const { return m_semaphore.available() == 0; }

private:
    AsyncSemaphore m_semaphore{1};
};
