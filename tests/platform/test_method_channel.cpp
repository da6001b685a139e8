/*
 * Checks the message path between the app and its host: values are encoded to bytes and back, and
 * method calls travel over one shared messenger to the opposite side. Each side wraps the
 * messenger in a channel of the same name; a call reaches the handler set on the other side, and
 * its result or exception comes back through the caller's task. A call that nobody handles ends in
 * MissingPluginException.
 */
#include "platform/method_channel.h"
#include "platform/standard_codec.h"
#include "task_runner.h"

#include <QtTest>

class MethodChannelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void codecRoundTrip()
    {
        // 1 << 40 does not fit in 32 bits, so it shows that the full width survives. The byte
        // array states its length because a plain C string would end at the zero byte.
        const QVariantMap value{{"title", "Solé"}, {"ms", qint64(1) << 40}, {"rate", 1.25}, {"playing", true},
                                {"queue", QVariantList{1, "two", QVariant()}}, {"art", QByteArray("\x00\x01", 2)}};
        const QVariant back = StandardCodec::decode(StandardCodec::encode(value));
        QCOMPARE(back.toMap().value("title").toString(), QStringLiteral("Solé"));
        QCOMPARE(back.toMap().value("ms").toLongLong(), qint64(1) << 40);
        QCOMPARE(back.toMap().value("rate").toDouble(), 1.25);
        QCOMPARE(back.toMap().value("playing").toBool(), true);
        QCOMPARE(back.toMap().value("queue").toList().size(), 3);
        // A null element comes back as an invalid QVariant in its old position; it is not dropped
        // from the list.
        QVERIFY(!back.toMap().value("queue").toList().at(2).isValid());
        QCOMPARE(back.toMap().value("art").toByteArray(), QByteArray("\x00\x01", 2));
    }

    void codecRefusesWhatItCannotCarry()
    {
        QVERIFY_THROWS_EXCEPTION(PlainError, StandardCodec::encode(QVariant::fromValue(QPoint(1, 2))));
        QVERIFY_THROWS_EXCEPTION(FormatError, StandardCodec::decode(QByteArray("\x09garbage")));
        QByteArray truncated = StandardCodec::encode(QVariantList{"abc", 1});
        // Cutting the end off valid output leaves a list that announces more than the bytes hold,
        // which must be an error and not a shorter list.
        truncated.chop(3);
        QVERIFY_THROWS_EXCEPTION(FormatError, StandardCodec::decode(truncated));
    }

    void callsReachTheOtherSide()
    {
        Messenger messenger;
        MethodChannel host("calimora/macos", &messenger, Messenger::Side::Host);
        MethodChannel app("calimora/macos", &messenger, Messenger::Side::App);
        // The call is taken by value because a coroutine's parameters live in its own frame. What
        // is thrown here surfaces in the task of the side that called.
        app.setMethodCallHandler([](MethodCall call) -> QCoro::Task<QVariant> {
            if (call.method == "echo")
                co_return call.arguments;
            if (call.method == "fail")
                throw PlatformException("bad-args", "no such track");
            throw MissingPluginException("unknown");
        });
        TaskRunner echo(host.invokeMethod("echo", QVariantMap{{"x", 1}}));
        QCOMPARE(echo.outcome().value->toMap().value("x").toInt(), 1);

        TaskRunner fail(host.invokeMethod("fail"));
        try {
            std::rethrow_exception(fail.outcome().error);
        } catch (const PlatformException &e) {
            QCOMPARE(e.code(), QStringLiteral("bad-args"));
            QCOMPARE(e.message(), QStringLiteral("no such track"));
        }
        TaskRunner unknown(host.invokeMethod("other"));
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, std::rethrow_exception(unknown.outcome().error));
        // Nobody answers the app's own sends on this channel.
        TaskRunner unanswered(app.invokeMethod("toggleMiniPlayer"));
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, std::rethrow_exception(unanswered.outcome().error));
        app.setMethodCallHandler({});
        // echo was answered above, so it is the removed handler that makes this call fail.
        TaskRunner removed(host.invokeMethod("echo"));
        QVERIFY(removed.outcome().error);
    }
};

QTEST_GUILESS_MAIN(MethodChannelTest)
#include "test_method_channel.moc"
