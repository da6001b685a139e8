#include "platform/coalesced_write.h"

#include "manual_scheduler.h"

#include <QTimer>
#include <QtTest>

#include <memory>

class CoalescedWriteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A burst is one write, one interval after its first change, carrying
    // the last value.
    void burstIsOneTrailingWrite()
    {
        ManualScheduler clock;
        int value = 0;
        QList<int> written;
        CoalescedWrite write([&]() { written.append(value); }, 1000);
        for (value = 1; value <= 1000; ++value) {
            write.request();
            clock.flush();
        }
        --value;
        clock.advance(999);
        QVERIFY(written.isEmpty());
        QVERIFY(write.pending());
        clock.advance(1);
        QCOMPARE(written, QList<int>{1000});
        QVERIFY(!write.pending());
        clock.advance(10'000);
        QCOMPARE(written.size(), 1);
    }

    // A steady stream of changes is written once per interval, each time
    // with the value of that moment, and never once per change.
    void steadyChangesAreWrittenOncePerInterval()
    {
        ManualScheduler clock;
        int value = 0;
        QList<int> written;
        CoalescedWrite write([&]() { written.append(value); }, 1000);
        for (int step = 1; step <= 100; ++step) { // one change every 50 ms for 5 s
            value = step;
            write.request();
            clock.advance(50);
        }
        clock.advance(1000);
        // Writes at 1 s, 2 s, 3 s, 4 s and 5 s after the first change.
        QCOMPARE(written, (QList<int>{20, 40, 60, 80, 100}));
    }

    // flush() writes a pending change at once and only once; the timer
    // started for it then writes nothing more.
    void flushWritesOnce()
    {
        ManualScheduler clock;
        int writes = 0;
        CoalescedWrite write([&]() { ++writes; }, 1000);
        write.flush();
        QCOMPARE(writes, 0); // nothing pending
        write.request();
        write.request();
        write.flush();
        QCOMPARE(writes, 1);
        write.flush();
        clock.advance(5000);
        QCOMPARE(writes, 1);
        QCOMPARE(clock.pending(), 0);

        write.request();
        write.cancel();
        clock.advance(5000);
        QCOMPARE(writes, 1);
    }

    // The destructor writes what is still pending.
    void destructionWritesThePendingChange()
    {
        ManualScheduler clock;
        int writes = 0;
        {
            CoalescedWrite write([&]() { ++writes; }, 1000);
            write.request();
        }
        QCOMPARE(writes, 1);
        clock.advance(5000);
        QCOMPARE(writes, 1);
    }

    // The flush at quit writes every pending change, and the changes those
    // writes make in turn (a snapshot stored into a store that writes a file).
    void flushAllFollowsWritesThatRequestWrites()
    {
        ManualScheduler clock;
        QStringList log;
        std::unique_ptr<CoalescedWrite> file;
        auto store = std::make_unique<CoalescedWrite>([&]() {
            log.append("store");
            file->request();
        });
        file = std::make_unique<CoalescedWrite>([&]() { log.append("file"); });
        CoalescedWrite idle([&]() { log.append("idle"); });
        store->request();
        CoalescedWrite::flushAll();
        QCOMPARE(log, (QStringList{"store", "file"}));
        clock.advance(10'000);
        QCOMPARE(log.size(), 2);
        store.reset();
        file.reset();
    }

    // A failing write is set aside; the next change is written again.
    void failingWriteIsSetAside()
    {
        ManualScheduler clock;
        int calls = 0;
        CoalescedWrite write([&]() {
            ++calls;
            throw std::runtime_error("disk full");
        }, 100);
        write.request();
        clock.advance(100);
        QCOMPARE(calls, 1);
        QVERIFY(!write.pending());
        write.request();
        clock.advance(100);
        QCOMPARE(calls, 2);
    }

    // A change requested on a clock that has since gone away is still
    // written on the clock in place now.
    void changeOutlivesItsClock()
    {
        int writes = 0;
        CoalescedWrite write([&]() { ++writes; }, 1000);
        {
            ManualScheduler first;
            write.request();
        }
        ManualScheduler second;
        write.request();
        second.advance(1000);
        QCOMPARE(writes, 1);
    }

    // The application's quit: after its event loop has stopped, a pending
    // change is written, once, without any timer firing.
    void pendingChangeIsWrittenWhenTheAppQuits()
    {
        ManualScheduler clock;
        int writes = 0;
        CoalescedWrite write([&]() { ++writes; }, 1000);
        write.request();
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        QCOMPARE(writes, 1);
        clock.advance(5000);
        QCOMPARE(writes, 1);
    }
};

QTEST_GUILESS_MAIN(CoalescedWriteTest)
#include "test_coalesced_write.moc"
