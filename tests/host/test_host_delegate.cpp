/*
 * Drives an AppDelegate through a HostRig to check when its method channel appears and what
 * crosses it. Each test launches the delegate and then lets the event loop turn, because the
 * channel is attached one turn after launch and not during it. From then on calls run both ways:
 * rig.app.invokeMethod asks the host, and rig.delegate->openPaths tells the app. What the app gets
 * is kept in rig.received, and rig.methods() gives the names.
 */
#include "host_rig.h"
#include "task_runner.h"

#include <QtTest>

class HostDelegateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void channelComesOneTurnAfterLaunch()
    {
        HostRig rig;
        rig.delegate->applicationDidFinishLaunching();
        // A null channel here shows that the attach is put off and not done inside the launch
        // call.
        QVERIFY(!rig.delegate->channel());
        HostRig::turn();
        QVERIFY(rig.delegate->channel());
        QCOMPARE(rig.delegate->channel()->name(), QStringLiteral("calimora/macos"));
        QVERIFY(rig.engine.messenger()->hasHandler(Messenger::Side::Host, AppDelegate::kChannelName));
    }

    void noMainWindowNoChannel()
    {
        HostRig rig;
        rig.engine.setWindow(nullptr);
        rig.delegate->applicationDidFinishLaunching();
        // The turn still runs, so a null channel below means the attach was given up and not that
        // it is yet to come.
        HostRig::turn();
        QVERIFY(!rig.delegate->channel());
        QVERIFY(!rig.engine.messenger()->hasHandler(Messenger::Side::Host, AppDelegate::kChannelName));
    }

    void showWindowAnswersSuccessAndShowsTheWindow()
    {
        HostRig rig;
        rig.delegate->applicationDidFinishLaunching();
        HostRig::turn();
        // Qt counts a minimized window as visible, so isVisible() alone would prove little; the
        // minimized state has to be gone too.
        rig.window.showMinimized();
        QVERIFY(rig.window.isMinimized());
        TaskRunner reply(rig.app.invokeMethod(QStringLiteral("showWindow")));
        QVERIFY(reply.wait());
        QVERIFY(!reply.outcome().error);
        // Success without a result: the reply does hold a value, but an invalid QVariant. The
        // error is checked first because only a successful reply has a value to look into.
        QVERIFY(!reply.outcome().value->isValid());
        QVERIFY(rig.window.isVisible());
        QVERIFY(!rig.window.isMinimized());
    }

    void unknownMethodsGetTheNotImplementedReply()
    {
        HostRig rig;
        rig.delegate->applicationDidFinishLaunching();
        HostRig::turn();
        // "openPaths" is a name the host sends, not one it answers, and even an empty name gets an
        // error reply.
        for (const char *method : {"noSuchMethod", "openPaths", ""}) {
            TaskRunner reply(rig.app.invokeMethod(QString::fromLatin1(method)));
            QVERIFY(reply.wait());
            QVERIFY_THROWS_EXCEPTION(MissingPluginException, std::rethrow_exception(reply.outcome().error));
        }
    }

    // Files named at launch are held, and reach the app as one "openPaths" once
    // the channel exists and the app answers it, whichever comes last.
    void launchFilesArriveAsOneOpenPaths_data()
    {
        QTest::addColumn<bool>("appAnswersFirst");
        QTest::newRow("app answers before the attach") << true;
        QTest::newRow("app answers after the attach") << false;
    }

    void launchFilesArriveAsOneOpenPaths()
    {
        QFETCH(bool, appAnswersFirst);
        HostRig rig;
        if (!appAnswersFirst)
            rig.app.setMethodCallHandler({});
        const QStringList paths{"/music/a.flac", "/music/b c.mp3", "https://radio.example/stream"};
        // A space and a URL are among the paths to show that each entry arrives unchanged and in
        // order.
        rig.delegate->holdLaunchPaths(paths);
        rig.delegate->applicationDidFinishLaunching();
        QVERIFY(!rig.window.isVisible()); // the app shows the window itself at launch
        QCOMPARE(rig.methods(), QStringList{});
        HostRig::turn();
        if (!appAnswersFirst) {
            QCOMPARE(rig.methods(), QStringList{});
            rig.answerAsApp();
        }
        // In the first row the attach was the missing half, in the second it was answerAsApp();
        // this turn gives the held paths time to go out in either case.
        HostRig::turn();
        QCOMPARE(rig.methods(), QStringList{"openPaths"});
        QCOMPARE(rig.received.first().arguments.typeId(), QMetaType::QVariantList);
        QCOMPARE(rig.received.first().arguments.toStringList(), paths);
        // Nothing is sent twice.
        rig.answerAsApp();
        HostRig::turn();
        QCOMPARE(rig.received.size(), 1);
    }

    void laterOpensGoAtOnceAndBringTheWindowForward()
    {
        HostRig rig;
        rig.delegate->applicationDidFinishLaunching();
        HostRig::turn();
        rig.delegate->openPaths({"/music/one.ogg", "/music/two.ogg", "/music/three.ogg"});
        // No turn is needed before this check: with the channel up, the call reaches the app
        // within openPaths().
        QCOMPARE(rig.methods(), QStringList{"openPaths"});
        QCOMPARE(rig.received.first().arguments.toStringList(),
                 (QStringList{"/music/one.ogg", "/music/two.ogg", "/music/three.ogg"}));
        QVERIFY(rig.window.isVisible());

        // A launch without files only brings the window back.
        rig.window.hide();
        rig.delegate->openPaths({});
        // Still the one call from before, so an empty list is not sent as an empty "openPaths".
        QCOMPARE(rig.received.size(), 1);
        QVERIFY(rig.window.isVisible());
    }

    void theDelegateGoneBeforeTheAttachAttachesNothing()
    {
        HostRig rig;
        rig.delegate->applicationDidFinishLaunching();
        // The delegate goes while its attach is still waiting in the event loop. It can no longer
        // be asked for a channel, so the messenger is asked for a handler.
        rig.delegate.reset();
        HostRig::turn();
        QVERIFY(!rig.engine.messenger()->hasHandler(Messenger::Side::Host, AppDelegate::kChannelName));
    }
};

QTEST_MAIN(HostDelegateTest)
#include "test_host_delegate.moc"
