#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// Runs a task to its end from a test, turning the event loop (network replies
// arrive through it) until it finishes or `realMs` of real time pass. Timers
// of the app are driven by the test's manual clock, not by this wait.
template<typename T>
struct TaskOutcome {
    bool finished = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template<typename T>
class TaskRunner {
public:
    explicit TaskRunner(QCoro::Task<T> task) : m_outcome(std::make_shared<TaskOutcome<T>>())
    {
        drive(std::move(task), m_outcome);
    }
    bool finished() const { return m_outcome->finished; }
    const TaskOutcome<T> &outcome() const { return *m_outcome; }
    // Turns the event loop until the task finishes; false on the real-time limit.
    bool wait(int realMs = 5000) const
    {
        QDeadlineTimer deadline(realMs);
        while (!m_outcome->finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return m_outcome->finished;
    }

private:
    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                out->value.emplace(true);
            } else {
                out->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->finished = true;
    }
    std::shared_ptr<TaskOutcome<T>> m_outcome;
};

// Runs a task to its end while a manual clock fires whatever falls due: each
// round flushes `clock` (anything with a flush()) and turns the event loop
// for up to `realMs`. Gives up after `rounds` rounds.
template<typename T, typename Clock>
TaskOutcome<T> finishOnClock(QCoro::Task<T> task, Clock &clock, int rounds = 200, int realMs = 25)
{
    TaskRunner<T> run(std::move(task));
    for (int i = 0; i < rounds && !run.finished(); ++i) {
        clock.flush();
        run.wait(realMs);
    }
    return run.outcome();
}
