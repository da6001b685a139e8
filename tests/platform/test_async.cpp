/*
 * Exercises timers, completers, locks and shared runs, mostly on a clock moved by hand. A
 * ManualScheduler on the stack serves Scheduler::instance() while it lives, so it is created
 * before any task asks for a delay, and advance() then fires what falls due. TaskRunner holds a
 * task's value or error for the checks. The completer and lock tests need no clock, as completing
 * resumes the waiters directly.
 */
#include "manual_scheduler.h"
#include "platform/async_semaphore.h"
#include "platform/completer.h"
#include "platform/fire_and_forget.h"
#include "platform/in_flight.h"
#include "platform/real_scheduler.h"
#include "platform/scheduler.h"
#include "task_runner.h"

#include <QtTest>

namespace {
QCoro::Task<int> after(qint64 ms, int value)
{
    co_await Scheduler::instance().delay(ms);
    co_return value;
}

// The completer comes by value because the coroutine outlives the call; copies share one state, so
// the caller's copy releases this one. The slot is given back when the permit goes out of scope at
// the end.
QCoro::Task<> holdSlot(AsyncSemaphore *semaphore, QList<int> *started, int id, Completer<> release)
{
    auto permit = co_await semaphore->acquire();
    started->append(id);
    co_await release.future();
}

QCoro::Task<int> failing()
{
    // Suspends before it throws, so the error surfaces while the clock advances, not while the
    // task is started.
    co_await Scheduler::instance().delay(10);
    throw PlainError("nope");
}
} // namespace

class AsyncTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualClockRunsTimersInOrder()
    {
        ManualScheduler clock;
        QList<QString> fired;
        Timer a = clock.singleShot(300, [&] { fired << "a300"; });
        Timer b = clock.singleShot(100, [&] { fired << "b100"; });
        Timer c = clock.periodic(150, [&] { fired << QStringLiteral("p%1").arg(clock.nowMs() % 1000); });
        Timer d = clock.singleShot(200, [&] { fired << "cancelled"; });
        d.cancel();
        const qint64 start = clock.nowMs();
        clock.advance(310);
        // Due within 310 ms are 100, 150, 300 and 300; at the tie the timer started earlier goes
        // first. Each callback sees its own due time as now, not the end of the advance.
        QCOMPARE(fired, (QList<QString>{"b100", QStringLiteral("p%1").arg((start + 150) % 1000), "a300", QStringLiteral("p%1").arg((start + 300) % 1000)}));
        QCOMPARE(clock.nowMs(), start + 310);
        c.cancel();
        clock.advance(1000);
        QCOMPARE(fired.size(), 4);
        QCOMPARE(clock.pending(), 0);
    }

    void droppedTimerHandleCancels()
    {
        ManualScheduler clock;
        int count = 0;
        { Timer t = clock.singleShot(10, [&] { ++count; }); }
        Timer kept = clock.singleShot(10, [&] { ++count; });
        Timer detached = clock.singleShot(10, [&] { ++count; });
        detached.detach();
        clock.advance(20);
        // The first handle died with its block before the clock moved and took its timer along;
        // the kept and the detached one fire.
        QCOMPARE(count, 2);
    }

    void delayAndTimeout()
    {
        ManualScheduler clock;
        TaskRunner quick(Scheduler::instance().timeout(after(100, 1), 500));
        TaskRunner slow(Scheduler::instance().timeout(after(900, 2), 500, "too slow"));
        clock.advance(100);
        QVERIFY(quick.finished());
        QCOMPARE(*quick.outcome().value, 1);
        QVERIFY(!slow.finished());
        // Now at 500 ms: the limit strikes, while the slow task itself would need 900.
        clock.advance(400);
        QVERIFY(slow.finished());
        QCOMPARE(errorText(slow.outcome().error), QStringLiteral("TimeoutException: too slow"));
        clock.advance(1000); // the late result is dropped without harm
    }

    void zeroDelayRunsOnTheEventLoop()
    {
        ManualScheduler clock;
        TaskRunner run(after(0, 5));
        // The clock is not advanced; wait() turns the real event loop, and that is enough for a
        // zero delay.
        QVERIFY(run.wait(1000));
        QCOMPARE(*run.outcome().value, 5);
    }

    void realSchedulerFires()
    {
        RealScheduler real;
        bool fired = false;
        Timer t = real.singleShot(1, [&] { fired = true; });
        QTRY_VERIFY(fired);
        QVERIFY(!t.isActive());
        QVERIFY(qAbs(real.nowMs() - QDateTime::currentMSecsSinceEpoch()) < 1000);
    }

    void completerResumesEveryWaiterOnce()
    {
        Completer<int> value;
        TaskRunner a(value.task());
        TaskRunner b(value.task());
        QVERIFY(!a.finished());
        value.complete(4);
        value.complete(9); // ignored
        QCOMPARE(*a.outcome().value, 4);
        QCOMPARE(*b.outcome().value, 4);
        Completer<> failed;
        // Completed before anyone waits: a later waiter still receives the error at once.
        failed.completeError(StateError("broken"));
        TaskRunner c(failed.task());
        QCOMPARE(errorText(c.outcome().error), QStringLiteral("Bad state: broken"));
    }

    void semaphoreIsFifoWithFourSlots()
    {
        AsyncSemaphore pool(4);
        QList<int> started;
        QList<Completer<>> releases;
        for (int i = 0; i < 6; ++i) {
            releases.append(Completer<>());
            // The returned task is dropped on purpose: QCoro tasks start at once and run on
            // without their handle.
            holdSlot(&pool, &started, i, releases.last());
        }
        QCOMPARE(started, (QList<int>{0, 1, 2, 3}));
        QCOMPARE(pool.waiting(), 2);
        releases[2].complete();
        QCOMPARE(started, (QList<int>{0, 1, 2, 3, 4}));
        releases[0].complete();
        QCOMPARE(started, (QList<int>{0, 1, 2, 3, 4, 5}));
        // Completers 0 and 2 are completed a second time here, which has no effect.
        for (auto &r : releases)
            r.complete();
        QCOMPARE(pool.available(), 4);
    }

    void mutexSerialises()
    {
        AsyncMutex mutex;
        QList<int> started;
        Completer<> first, second;
        // Captures nothing: a coroutine's parameters are copied into its frame, while captures
        // would stay in the lambda object.
        auto hold = [](AsyncMutex *m, QList<int> *log, int id, Completer<> done) -> QCoro::Task<> {
            auto lock = co_await m->lock();
            log->append(id);
            co_await done.future();
        };
        hold(&mutex, &started, 1, first);
        hold(&mutex, &started, 2, second);
        QCOMPARE(started, QList<int>{1});
        first.complete();
        QCOMPARE(started, (QList<int>{1, 2}));
        second.complete();
        QVERIFY(!mutex.isLocked());
    }

    void inFlightSharesOneRunPerKey()
    {
        ManualScheduler clock;
        InFlight<int, int> flights;
        int runs = 0;
        auto start = [&]() -> QCoro::Task<int> {
            ++runs;
            return after(50, 42);
        };
        TaskRunner a(flights.run(7, start));
        TaskRunner b(flights.run(7, start));
        TaskRunner c(flights.run(8, start));
        // The second run for key 7 joins the first, so only keys 7 and 8 start one.
        QCOMPARE(runs, 2);
        clock.advance(50);
        QCOMPARE(*a.outcome().value, 42);
        QCOMPARE(*b.outcome().value, 42);
        QVERIFY(c.finished());
        // A finished run gives up its key, so the next request for 7 starts a third run.
        QVERIFY(!flights.contains(7));
        TaskRunner again(flights.run(7, start));
        QCOMPARE(runs, 3);
        clock.advance(50);
    }

    void fireAndForgetSwallowsErrors()
    {
        ManualScheduler clock;
        QString seen;
        fireAndForget(failing(), [&](std::exception_ptr e) { seen = errorText(e); });
        // Without a handler the error must still not escape into advance().
        fireAndForget(failing());
        clock.advance(10);
        QCOMPARE(seen, QStringLiteral("Exception: nope"));
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "test_async.moc"
