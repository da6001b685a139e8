/*
 * Drives the application's tray item from the far side of the bus, the way a desktop panel would.
 * main() starts a private X display and session bus, a second connection plays the panel's watcher
 * and tray, and the test checks properties, calls and signals as they travel between the two. Both
 * ends live in this process, so calls are sent asynchronously and the event loop is turned until
 * the reply is in. The test slots run in the order they are declared and share one fixture: first
 * no watcher, then one that appears, then reading, clicking and scrolling, and last a host and
 * watcher that come and go.
 */
#include "child_servers.h"
#include "elided_line.h"
#include "manual_scheduler.h"
#include "media_bridge_rig.h"
#include "media_controls_bridge.h"
#include "platform/status_item_presence.h"
#include "status_bar_player_controller.h"
#include "status_notifier_item.h"
#include "status_notifier_types.h"
#include "status_popover.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMainWindow>
#include <QMenu>
#include <QtTest>

namespace {
// The X display and the session bus the whole program runs on; started
// before the application object so that both are its own.
std::unique_ptr<ChildServer> g_display;
std::unique_ptr<ChildServer> g_bus;
// Why the servers did not start; empty when both run. A text that begins with "Needs" makes
// initTestCase() skip the whole run, any other text makes it fail.
QString g_missing;

// Bus round trips and X requests of a loaded machine: what should happen is
// waited for this long at most (a passing test never waits it out).
constexpr int kBusWaitMs = 30000;

constexpr const char *kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char *kWatcherService = "org.kde.StatusNotifierWatcher";
} // namespace

// A desktop panel's StatusNotifierWatcher: records the items that register
// and says whether a tray host draws them.
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // Answers the host property. A test flips it before it emits the matching signal, so that a
    // reader who asks again after the signal gets the same story.
    bool host = true;
    // Keeps every registration in order, duplicates included, so comparing it with a one-entry
    // list also proves that nothing registered twice.
    QStringList registered;

    bool hostRegistered() const { return host; }
    QStringList items() const { return registered; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        registered.append(service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    // Accepted and ignored: whether a host is present is decided by the flag above alone.
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

// What the tray hears from the item.
class ItemListener : public QObject {
    Q_OBJECT
public:
    // Runs on through the whole test, so a test saves the count before a change and compares with
    // that, not with zero.
    int newIcon = 0;
    int newToolTip = 0;
    QStringList labels;

public Q_SLOTS:
    void icon() { ++newIcon; }
    void toolTip() { ++newToolTip; }
    // The second string is unused, but the slot has to take both to match the two-string signature
    // it is connected with.
    void label(const QString &text, const QString &) { labels.append(text); }
};

// One object serves all slots, so the claimed watcher name and the current track carry over from
// one test to the next. Moving a slot can break those after it: the check without a watcher holds
// only until the name is claimed.
class StatusItemTest : public QObject {
    Q_OBJECT

    MediaBridgeRig rig;
    // An alias, not a copy: emptying it empties the rig's own list. The rig has to be declared
    // first because the reference is bound to it.
    QList<MethodCall> &received = rig.received;
    QMainWindow window;
    // Unconnected until initTestCase() assigns the real connection. It is separate from the
    // application's own connection, so watcher and item meet as two peers on the bus.
    QDBusConnection tray{QString()};
    TrayWatcher watcher;
    ItemListener listener;
    QString service;

    MediaControlsBridge &bridge() { return MediaControlsBridge::shared(); }
    // Dereferences without a check; initTestCase() verifies that the status bar controller exists
    // before anything goes through here.
    StatusBarPlayerController &controller() { return *bridge().statusBar(); }
    StatusNotifierItem *item() { return controller().statusItem(); }

    // A failed QVERIFY returns from this helper only: the test is marked as failed, but the
    // calling slot runs on.
    void update(QVariantMap map) { QVERIFY(bridge().handleMethod(MethodCall{"updateNowPlaying", map})); }

    // A blocking call would stop the very loop that has to answer it, since the item is in this
    // process. The call is therefore asynchronous and waitFor() turns the loop until the reply or
    // an error is there.
    QDBusMessage send(const QDBusMessage &message)
    {
        QDBusPendingCall pending = tray.asyncCall(message, kBusWaitMs);
        waitFor([&] { return pending.isFinished(); }, kBusWaitMs);
        return pending.reply();
    }

    // The C++ types of the arguments decide the D-Bus signature: {300, 12} travels as two 32-bit
    // integers, {120, "vertical"} as an integer and a string. A mismatch comes back as an error
    // message, which callers see in its type.
    QDBusMessage callItem(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, StatusNotifierItem::kObjectPath,
                                                              kItemInterface, method);
        message.setArguments(arguments);
        return send(message);
    }

    // Hides QObject::property(), so the plain calls in the tests really cross the bus. Get wraps
    // its result in a D-Bus variant, which is unwrapped here; an error gives an invalid QVariant,
    // whose empty text or false then meets the comparison.
    QVariant property(const char *name)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, StatusNotifierItem::kObjectPath,
                                                              "org.freedesktop.DBus.Properties", "Get");
        message << QString::fromLatin1(kItemInterface) << QString::fromLatin1(name);
        const QDBusMessage reply = send(message);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QVariant();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // Structs and arrays of structs arrive as an undecoded QDBusArgument and are streamed out
    // through the operator of T. Anything else, such as a failed read, leaves the default value:
    // an empty title or no images.
    template<typename T>
    T structured(const char *name)
    {
        T value{};
        const QVariant raw = property(name);
        if (raw.userType() == qMetaTypeId<QDBusArgument>())
            raw.value<QDBusArgument>() >> value;
        return value;
    }

    // The D-Bus signature of a structured property as it travels.
    QString signatureOf(const char *name)
    {
        const QVariant raw = property(name);
        if (raw.userType() != qMetaTypeId<QDBusArgument>())
            return QString();
        return raw.value<QDBusArgument>().currentSignature();
    }

    // The watcher object is exported from initTestCase() on, so claiming the name is all it takes
    // for the watcher to appear. False means the name could not be claimed.
    bool offerWatcher()
    {
        return tray.registerService(kWatcherService);
    }

    // Turns the loop a while: what did not happen by then does not happen.
    static void quietFor(int ms)
    {
        // The deadline ends the wait; the extra 100 ms keep the outer limit from striking first.
        QDeadlineTimer until(ms);
        waitFor([&] { return until.hasExpired(); }, ms + 100);
    }

    // Waits for the first call, then turns the loop ten more times so that a surplus call still
    // lands in the list and spoils the caller's count. The list is left empty for the next step;
    // if nothing comes, an empty list is returned after the full wait.
    QList<MethodCall> takeCalls()
    {
        waitFor([&] { return !received.isEmpty(); }, kBusWaitMs);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        return std::exchange(received, {});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (g_missing.startsWith(QLatin1String("Needs")))
            QSKIP(qPrintable(g_missing));
        QVERIFY2(g_missing.isEmpty(), qPrintable(g_missing));
        QVERIFY(g_display && g_bus);
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        tray = QDBusConnection::connectToBus(g_bus->address(), "tray");
        QVERIFY(tray.isConnected());
        // Exports the object without claiming the watcher's name. The item attached below
        // therefore starts on a bus that has no watcher, as the first test expects.
        QVERIFY(tray.registerObject(StatusNotifierItem::kWatcherPath, &watcher,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                        QDBusConnection::ExportAllProperties));

        rig.attach(&window, "", true);
        QVERIFY(bridge().statusBar());
        QVERIFY2(item(), "the tray item is not on the bus");
        service = item()->serviceName();
        // With process id 4711 this is org.kde.StatusNotifierItem-4711-1.
        QCOMPARE(service, QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()));
        for (const char *signal : {"NewIcon"})
            QVERIFY(tray.connect(service, StatusNotifierItem::kObjectPath, kItemInterface, signal, &listener, SLOT(icon())));
        QVERIFY(tray.connect(service, StatusNotifierItem::kObjectPath, kItemInterface, "NewToolTip", &listener,
                             SLOT(toolTip())));
        QVERIFY(tray.connect(service, StatusNotifierItem::kObjectPath, kItemInterface, "XAyatanaNewLabel", &listener,
                             SLOT(label(QString, QString))));
        // An empty action keeps a quit from the menu from ending the test run.
        controller().quit = [] {};
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus("tray");
    }

    void nothingShownWithoutAWatcher()
    {
        quietFor(300);
        QVERIFY(!item()->shown());
        QVERIFY(!StatusItemPresence::shown());
        QVERIFY(watcher.registered.isEmpty());
    }

    void aWatcherThatComesLaterGetsTheItem()
    {
        // Spying starts before the name is claimed, so no change is missed. Registration and the
        // host check together have to raise exactly one change.
        QSignalSpy presence(&StatusItemPresence::instance(), &StatusItemPresence::changed);
        QVERIFY(offerWatcher());
        QVERIFY(waitFor([&] { return watcher.registered.contains(service); }, kBusWaitMs));
        QVERIFY(waitFor([] { return StatusItemPresence::shown(); }, kBusWaitMs));
        QVERIFY(item()->shown());
        QCOMPARE(presence.size(), 1);
    }

    void theTrayReadsWhatPlays()
    {
        QCOMPARE(property("Id").toString(), QStringLiteral("calimora-music"));
        QCOMPARE(property("Category").toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(property("Status").toString(), QStringLiteral("Active"));
        QCOMPARE(property("ItemIsMenu").toBool(), false);
        QCOMPARE(property("Title").toString(), QStringLiteral("Calimora Music"));
        QCOMPARE(property("IconName").toString(), QStringLiteral("audio-x-generic"));
        QCOMPARE(structured<StatusToolTip>("ToolTip").title, QStringLiteral("Calimora Music"));
        // The types a tray host checks before it reads the images and the tool tip.
        for (const char *name : {"IconPixmap", "OverlayIconPixmap", "AttentionIconPixmap"})
            QCOMPARE(signatureOf(name), QStringLiteral("a(iiay)"));
        QCOMPARE(signatureOf("ToolTip"), QStringLiteral("(sa(iiay)ss)"));

        // Taken before the update, so that only an icon signal caused by it satisfies the wait
        // below.
        const int icons = listener.newIcon;
        update({{"title", "A Very Long Song Title Indeed"}, {"artist", "Nara"}, {"durationMs", 200000},
                {"positionMs", 1000}, {"playing", true}});
        QVERIFY(waitFor([&] { return listener.newIcon > icons && !listener.labels.isEmpty(); }, kBusWaitMs));
        QCOMPARE(property("IconName").toString(), QStringLiteral("media-playback-start"));
        // The 29-character title is cut to 16 characters and an ellipsis for the label, while the
        // tool tip further down carries it in full together with the artist.
        QCOMPARE(property("XAyatanaLabel").toString(), QStringLiteral("A Very Long Song…"));
        QCOMPARE(listener.labels.last(), QStringLiteral("A Very Long Song…"));
        QCOMPARE(item()->label(), QStringLiteral("A Very Long Song…"));
        const StatusToolTip tip = structured<StatusToolTip>("ToolTip");
        QCOMPARE(tip.title, QStringLiteral("A Very Long Song Title Indeed — Nara"));

        // The drawn images, ARGB32 in network byte order, as drawn.
        const auto pixmaps = structured<StatusIconPixmaps>("IconPixmap");
        const QList<QImage> &drawn = StatusBarPlayerController::menuBarImages(true);
        QCOMPARE(pixmaps.size(), drawn.size());
        for (qsizetype i = 0; i < pixmaps.size(); ++i) {
            // Four bytes a pixel without row padding: 22 by 22 pixels would make 1936 bytes.
            QCOMPARE(pixmaps[i].bytes.size(), qsizetype(pixmaps[i].width) * pixmaps[i].height * 4);
            // The drawn image is brought to the same format first, because QImage compares formats
            // as well as pixels.
            QCOMPARE(pixmaps[i].toImage(), drawn[i].convertToFormat(QImage::Format_ARGB32));
        }
        const QImage &big = drawn.last();
        const QRgb centre = big.convertToFormat(QImage::Format_ARGB32).pixel(big.width() / 2, big.height() / 2);
        // Byte offset of the centre pixel: row times width plus column, times four. In a 22 by 22
        // image that is (11 * 22 + 11) * 4 = 1012.
        const qsizetype at = (qsizetype(big.height() / 2) * big.width() + big.width() / 2) * 4;
        // Network order puts alpha first and red second. Looking at the raw bytes catches a swap
        // that toImage() would undo; memory copied as it stands on a little-endian machine would
        // begin with blue.
        QCOMPARE(uchar(pixmaps.last().bytes[at]), uchar(qAlpha(centre)));
        QCOMPARE(uchar(pixmaps.last().bytes[at + 1]), uchar(qRed(centre)));

        // Paused: the other icon.
        update({{"progressOnly", true}, {"durationMs", 200000}, {"positionMs", 2000}, {"playing", false}});
        // Each probe is a full bus round trip with its own wait inside this one.
        QVERIFY(waitFor([&] { return property("IconName").toString() == QLatin1String("audio-x-generic"); }, kBusWaitMs));
    }

    void activateOpensThePopover()
    {
        // The queue has a single entry, which is the one row expected in the popover.
        update({{"title", "Harbour Lights"}, {"artist", "Nara"}, {"durationMs", 200000}, {"positionMs", 1000},
                {"playing", true}, {"queue", QVariantList{QVariantMap{{"title", "Harbour Lights"}}}}});
        QCOMPARE(callItem("Activate", {300, 12}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitFor([&] { return controller().popoverShown(); }, kBusWaitMs));
        StatusPopover *card = controller().popover();
        QCOMPARE(card->titleField()->fullText(), QStringLiteral("Harbour Lights"));
        QCOMPARE(card->rows().size(), 1);
        QVERIFY(card->screen()->availableGeometry().contains(card->geometry()));
        // Next to the click.
        QVERIFY(std::abs(card->geometry().center().x() - 300) <= 160);

        // A middle click does nothing; a second click closes it.
        QCOMPARE(callItem("SecondaryActivate", {300, 12}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(controller().popoverShown());
        // The same call that opened the popover closes it while it is shown.
        callItem("Activate", {300, 12});
        QVERIFY(waitFor([&] { return !controller().popoverShown(); }, kBusWaitMs));
    }

    void contextMenuHasTheItems()
    {
        QCOMPARE(callItem("ContextMenu", {300, 12}).type(), QDBusMessage::ReplyMessage);
        // The pointer is tested first, as it can be null while no menu exists.
        QVERIFY(waitFor([&] { return controller().contextMenu() && controller().contextMenu()->isVisible(); }, kBusWaitMs));
        QMenu *menu = controller().contextMenu();
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(titles, QStringList({"Show Calimora Music", "Show Controls", "-", "Play/Pause", "Next", "Previous",
                                      "-", "Floating Mini Player", "-", "Quit Calimora Music"}));
        // Ctrl+Q while the menu is open quits.
        int quits = 0;
        controller().quit = [&quits] { ++quits; };
        QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(waitFor([&] { return quits == 1; }, kBusWaitMs));
        // Puts the empty action back, since the counting one refers to a local variable.
        controller().quit = [] {};
        // The shortcut may already have closed the menu; one that is still there is closed so that
        // it does not stay open over later tests.
        if (controller().contextMenu())
            controller().contextMenu()->close();
    }

    void scrollSkipsAndChangesTheVolume()
    {
        // Drops calls left by earlier tests, so that the count below is the scroll's alone.
        received.clear();
        callItem("Scroll", {120, QStringLiteral("horizontal")});
        QList<MethodCall> calls = takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().method, QStringLiteral("previous"));

        bridge().setVolumeFromView(0.5);
        callItem("Scroll", {-120, QStringLiteral("vertical")});
        calls = takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().method, QStringLiteral("setVolume"));
        // A vertical step of -120 takes 0.04 off: 0.5 becomes 0.46. QCOMPARE is fuzzy on doubles,
        // so rounding does not matter.
        QCOMPARE(calls.first().arguments.toMap().value("volume").toDouble(), 0.46);
        QCOMPARE(bridge().volume(), 0.46);
    }

    void followsTheWatcherAndItsHost()
    {
        // The tray host goes: not shown any more.
        watcher.host = false;
        // Exported with the object's signals, so this emit goes out on the bus; the flag is
        // already false by then.
        Q_EMIT watcher.StatusNotifierHostUnregistered();
        QVERIFY(waitFor([] { return !StatusItemPresence::shown(); }, kBusWaitMs));
        watcher.host = true;
        Q_EMIT watcher.StatusNotifierHostRegistered();
        QVERIFY(waitFor([] { return StatusItemPresence::shown(); }, kBusWaitMs));

        // The panel restarts: the item registers again with the new watcher.
        QVERIFY(tray.unregisterService(kWatcherService));
        QVERIFY(waitFor([] { return !StatusItemPresence::shown(); }, kBusWaitMs));
        // Emptied between the loss of the name and its return, so the equality below means one
        // fresh registration and no second one.
        watcher.registered.clear();
        QVERIFY(offerWatcher());
        QVERIFY(waitFor([&] { return watcher.registered == QStringList{service}; }, kBusWaitMs));
        QVERIFY(waitFor([] { return StatusItemPresence::shown(); }, kBusWaitMs));
    }
};

// The environment has to be set before QApplication is constructed, because that is when Qt picks
// the platform plugin and opens the display.
int main(int argc, char **argv)
{
    // Both servers belong to this test alone; without them it skips.
    QString failure;
    g_display = ChildServer::display(&failure);
    if (g_display)
        g_bus = ChildServer::sessionBus(&failure);
    if (g_display && g_bus) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", g_display->address().toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", g_bus->address().toLocal8Bit());
    } else {
        g_missing = failure;
        // One server may have started without the other; both are dropped so that the rest of the
        // run sees all or nothing.
        g_bus.reset();
        g_display.reset();
    }
    int status = 0;
    {
        // The inner block destroys the test with its widgets first, then the application, and only
        // then do the servers stop. An X client whose display vanishes under it would be ended by
        // Qt before the status is returned.
        QApplication app(argc, argv);
        StatusItemTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    g_bus.reset();
    g_display.reset();
    return status;
}

#include "test_status_item.moc"
