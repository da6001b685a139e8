/*
 * Covers the message, social, songbook and ticket states without a server: what they hold right
 * after construction, and that the message poll can be stopped for good. Time comes from a manual
 * clock made before the states, so that timers they ask the shared scheduler for land on it and
 * move when the test advances it.
 */
#include "domain/api/api_client.h"
#include "manual_scheduler.h"
#include "state/messages_state.h"
#include "state/social_state.h"
#include "state/songbook_state.h"
#include "state/ticket_state.h"

#include <QtTest>

namespace {
// A messages state whose polling timer runs, as a later poll would start it.
class PollingMessages : public MessagesState {
public:
    using MessagesState::MessagesState;
    // Counts the timer's ticks, the evidence that a poll ran or stayed cancelled.
    int polls = 0;
    // Filling the inherited m_poll is what makes polling() true and gives stopPolling() and
    // dispose() something to cancel.
    void startPolling() { m_poll = Scheduler::instance().periodic(5000, [this]() { ++polls; }); }
};
} // namespace

class MessagesStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Built with the client, every object starts empty and schedules nothing.
    void startsEmptyAndIdle()
    {
        ManualScheduler clock;
        ApiClient api("http://127.0.0.1:9");
        MessagesState messages(&api);
        SocialState social(&api);
        SongbookState songbook(&api);
        TicketState tickets(&api);
        QCOMPARE(messages.api(), &api);
        QVERIFY(messages.conversations().isEmpty());
        QCOMPARE(messages.unread(), 0);
        QVERIFY(!messages.polling());
        QCOMPARE(social.api(), &api);
        QVERIFY(social.feed().isEmpty() && !social.loading());
        QVERIFY(songbook.songbooks().isEmpty() && songbook.mine().isEmpty());
        QVERIFY(!songbook.loadingSongbooks() && !songbook.loadingMine());
        QVERIFY(tickets.events().isEmpty() && tickets.tickets().isEmpty());
        QVERIFY(!tickets.loadingEvents() && !tickets.loadingTickets());
        // Building the objects must not have left a timer waiting on the clock.
        QCOMPARE(clock.pending(), 0);
        // Stopping with no timer is harmless.
        messages.stopPolling();
        messages.dispose();
        QVERIFY(!messages.polling());
    }

    // stopPolling and dispose cancel a running poll for good.
    void stopAndDisposeCancelThePoll_data()
    {
        QTest::addColumn<bool>("viaDispose");
        QTest::newRow("stopPolling") << false;
        QTest::newRow("dispose") << true;
    }
    void stopAndDisposeCancelThePoll()
    {
        QFETCH(bool, viaDispose);
        ManualScheduler clock;
        ApiClient api("http://127.0.0.1:9");
        PollingMessages messages(&api);
        messages.startPolling();
        QVERIFY(messages.polling());
        // One full period gives exactly one tick.
        clock.advance(5000);
        QCOMPARE(messages.polls, 1);
        if (viaDispose)
            messages.dispose();
        else
            messages.stopPolling();
        QVERIFY(!messages.polling());
        // Four more periods would raise the count to 5 if the timer were still alive.
        clock.advance(20000);
        QCOMPARE(messages.polls, 1);
        QCOMPARE(clock.pending(), 0);
    }
};

QTEST_MAIN(MessagesStateTest)
#include "test_messages_state.moc"
