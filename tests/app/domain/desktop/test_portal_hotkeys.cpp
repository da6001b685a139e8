#include "domain/desktop/desktop_chrome.h"
#include "domain/desktop/desktop_hotkey_prefs.h"
#include "domain/desktop/portal_hotkey_service.h"
#include "platform/engine.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QProcess>
#include "child_servers.h"
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
const QString kPortalPath = "/org/freedesktop/portal/desktop";

// Turns a unique bus name into a valid object path element, which may hold only letters, digits
// and underscores: ":1.42" loses its colon and becomes "1_42".
QString senderPart(const QDBusMessage &message)
{
    QString sender = message.service();
    sender.remove(0, 1);
    sender.replace('.', '_');
    return sender;
}
} // namespace

// A session object of the stand-in portal: it records its closing.
class FakePortalSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    // The list belongs to the portal object and must outlive the session.
    FakePortalSession(QString path, QStringList *closed) : m_path(std::move(path)), m_closed(closed) {}

public Q_SLOTS:
    // Only records the call. The object stays on the bus until forgetSessions(), so a second Close
    // would add the same path again.
    void Close() { m_closed->append(m_path); }

private:
    QString m_path;
    QStringList *m_closed;
};

// A stand-in for the desktop portal's GlobalShortcuts interface: sessions,
// binding with a Response on the request object, refusing the triggers it is
// told to refuse, and Activated on demand.
class FakeShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    // QDBusConnection is a handle, so this copy sends on the same connection, and under the same
    // bus name, as the caller's.
    explicit FakeShortcutsPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}
    uint version() const { return 1; }

    // Compared as whole strings with the preferred trigger, for example "CTRL+LOGO+p".
    QStringList refusedTriggers;
    // Paths in order of creation. Closing a session does not remove it, so the first entry is the
    // oldest and the last the newest.
    QStringList sessions;
    QStringList closed;
    // One entry per BindShortcuts call, holding the list as the client sent it, including
    // shortcuts that are then refused.
    QList<QList<PortalShortcut>> binds;

    // The paths in the list are needed to take the objects off the bus, so the lists are cleared
    // last.
    void forgetSessions()
    {
        for (const QString &session : std::as_const(sessions))
            m_bus.unregisterObject(session);
        m_sessionObjects.clear();
        sessions.clear();
        closed.clear();
    }

    // An index without a bind gives an empty list, so a missing call shows up as a failed
    // comparison instead of an out-of-range access.
    QStringList triggers(int bind) const
    {
        QStringList out;
        for (const PortalShortcut &s : binds.value(bind))
            out.append(s.properties.value("preferred_trigger").toString());
        return out;
    }
    // Neither the session nor the id is checked, which lets a test send activations the service
    // has to ignore. The signal names no receiver, so every client subscribed to it gets it and
    // must filter by session path.
    void activate(const QString &session, const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, "org.freedesktop.portal.GlobalShortcuts", "Activated");
        // The argument types form the D-Bus signature: object path, string, 64-bit unsigned
        // timestamp and options map. A plain int for the timestamp would change the signature.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        m_bus.send(signal);
    }

public Q_SLOTS:
    // The path is built from the caller and its token: sender ":1.5" with token "abc" gives a path
    // ending in "session/1_5/abc". The trailing QDBusMessage is filled in by Qt and is not part of
    // the D-Bus signature.
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        const QString session = "/org/freedesktop/portal/desktop/session/" + senderPart(message) + "/" +
                                options.value("session_handle_token").toString();
        sessions.append(session);
        m_sessionObjects.push_back(std::make_unique<FakePortalSession>(session, &closed));
        // Exported before the response is sent, so the client can call Close as soon as it learns
        // the path.
        m_bus.registerObject(session, m_sessionObjects.back().get(), QDBusConnection::ExportAllSlots);
        QVariantMap results;
        results.insert("session_handle", session);
        return respond(message, options, 0, results);
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts,
                                  const QString &parent, const QVariantMap &options, const QDBusMessage &message)
    {
        Q_UNUSED(parent);
        // Recorded before the session is checked, so the number of binds counts attempts and not
        // successes.
        binds.append(shortcuts);
        // An unknown session gets a nonzero response code and empty results; the method call
        // itself still succeeds.
        if (!sessions.contains(session.path()))
            return respond(message, options, 2, {});
        QList<PortalShortcut> bound;
        for (PortalShortcut s : shortcuts) {
            const QString trigger = s.properties.value("preferred_trigger").toString();
            // A refused shortcut is only left out of the results and the code stays 0, so the
            // client has to compare what it asked for with what came back. Of five shortcuts with
            // one refused, four are returned.
            if (refusedTriggers.contains(trigger))
                continue;
            s.properties.insert("trigger_description", trigger);
            bound.append(s);
        }
        QVariantMap results;
        results.insert("shortcuts", QVariant::fromValue(bound));
        return respond(message, options, 0, results);
    }

private:
    // The request path follows from the sender and the handle token, so a client can work it out
    // and subscribe before the call returns. The code must stay a uint to match the Response
    // signature.
    QDBusObjectPath respond(const QDBusMessage &message, const QVariantMap &options, uint code, QVariantMap results)
    {
        const QString request = "/org/freedesktop/portal/desktop/request/" + senderPart(message) + "/" +
                                options.value("handle_token").toString();
        QDBusMessage signal = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        signal << code << results;
        // After the method's own reply, as the portal does.
        QMetaObject::invokeMethod(this, [bus = m_bus, signal]() mutable { bus.send(signal); }, Qt::QueuedConnection);
        return QDBusObjectPath(request);
    }

    QDBusConnection m_bus;
    std::vector<std::unique_ptr<FakePortalSession>> m_sessionObjects;
};

class PortalHotkeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ChildServer> daemon;
    QString address;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeShortcutsPortal> portal;
    // Qt hands back the existing connection when a name is reused, so the counter gives each
    // client a new connection and with it a unique bus name of its own.
    int connections = 0;

    // Hides QObject::connect within this class; an unqualified connect() here opens a bus
    // connection.
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(address, name); }

    // Null when the connection attempt times out or ends in an error, so callers check the result
    // first.
    std::unique_ptr<PortalHotkeyService> client()
    {
        TaskRunner run(PortalHotkeyService::connect(connect(QString("client%1").arg(++connections))));
        if (!run.wait() || run.outcome().error)
            return nullptr;
        // The outcome is exposed as const and a unique_ptr cannot be copied, so the const is cast
        // away to move the service out. The runner is local and is not read again.
        return std::move(*const_cast<TaskOutcome<std::unique_ptr<PortalHotkeyService>> &>(run.outcome()).value);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A private bus of this test's own; nothing of the user's session.
        QString failure;
        daemon = ChildServer::sessionBus(&failure);
        if (!daemon && failure.startsWith("Needs"))
            QSKIP(qPrintable(failure));
        QVERIFY2(daemon, qPrintable(failure));
        address = daemon->address();
        QVERIFY(!address.isEmpty());

        // Must come before the object is exported and before any call, since QtDBus can pass the
        // shortcut lists only once their types are registered.
        PortalHotkeyService::registerTypes();
        QDBusConnection bus = connect("portal");
        QVERIFY(bus.isConnected());
        portal = std::make_unique<FakeShortcutsPortal>(bus);
        QVERIFY(bus.registerObject(kPortalPath, portal.get(),
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // The name is claimed last, so a client that finds it also finds the object behind it.
        QVERIFY(bus.registerService(PortalHotkeyService::kService));
    }

    void cleanupTestCase()
    {
        portal.reset();
        daemon.reset();
    }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        portal->refusedTriggers.clear();
        portal->binds.clear();
        portal->forgetSessions();
    }
    void cleanup() { env.reset(); }

    void triggers()
    {
        const HotkeyAssignments d = DesktopHotkeyPrefs::defaults();
        QCOMPARE(PortalHotkeyService::preferredTrigger(*d.value("toggle")), QString("CTRL+LOGO+space"));
        QCOMPARE(PortalHotkeyService::preferredTrigger(*d.value("next")), QString("CTRL+LOGO+n"));
        // A physical key is translated to its key name, and the modifiers are written in front of
        // it, SHIFT before ALT.
        const Hotkey f5 = Hotkey::make(HotkeyKey::physical(0x0007003e), {HotkeyModifier::shift, HotkeyModifier::alt});
        QCOMPARE(PortalHotkeyService::preferredTrigger(f5), QString("SHIFT+ALT+F5"));
        const Hotkey fn = Hotkey::make(HotkeyKey::logical('a'), {HotkeyModifier::fn});
        // An empty trigger means the combination cannot be expressed; registering such a hotkey is
        // tested further down.
        QCOMPARE(PortalHotkeyService::preferredTrigger(fn), QString());
    }

    void bindsTheDefaultsAndRunsActivatedShortcuts()
    {
        auto service = client();
        QVERIFY(service);
        QCOMPARE(service->name(), QString("XDG desktop portal"));

        Engine engine;
        QMainWindow window;
        engine.setWindow(&window);
        DesktopChrome chrome;
        chrome.setHotkeyService(std::move(service));
        QStringList ran;
        auto log = [&ran](QString name) {
            return [&ran, name]() -> QCoro::Task<> {
                ran.append(name);
                co_return;
            };
        };
        // The spy has to exist before init, or a reload signal sent during it would be missed.
        QSignalSpy reloaded(&chrome, &DesktopChrome::hotkeysReloaded);
        TaskRunner init(chrome.init(&engine, log("next"), log("previous"), log("toggle")));
        QVERIFY(init.wait());
        QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 10000);
        QCOMPARE(chrome.hotkeyReport().registered, QStringList({"toggle", "next", "previous", "show", "mini"}));

        // One session, one bind of the whole set (the desktop asks once).
        QCOMPARE(portal->sessions.size(), 1);
        QCOMPARE(portal->binds.size(), 1);
        // This order fixes the indexes used below: 0 is toggle, 1 next, 2 previous, 3 show and 4
        // mini.
        QCOMPARE(portal->triggers(0), QStringList({"CTRL+LOGO+space", "CTRL+LOGO+n", "CTRL+LOGO+p", "CTRL+LOGO+m",
                                                   "CTRL+LOGO+s"}));
        QCOMPARE(portal->binds.at(0).at(3).properties.value("description").toString(),
                 QString("Calimora Music: Show window"));

        // The desktop reports a shortcut: its action runs.
        const QString nextId = portal->binds.at(0).at(1).id;
        portal->activate(portal->sessions.constFirst(), nextId);
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList({"next"}), 5000);
        // Another session's shortcut is not ours.
        portal->activate("/org/freedesktop/portal/desktop/session/other/x", nextId);
        // Sent after the foreign activation to mark its end: had that one run, the list would read
        // next, next, toggle.
        portal->activate(portal->sessions.constFirst(), portal->binds.at(0).at(0).id);
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList({"next", "toggle"}), 5000);

        // A shortcut the desktop leaves out fails, and stops the loop; the
        // reload starts a new session.
        portal->refusedTriggers = {"CTRL+LOGO+p"};
        TaskRunner again(chrome.reloadHotkeys());
        QVERIFY(again.wait(10000));
        QCOMPARE(portal->sessions.size(), 2);
        QCOMPARE(chrome.hotkeyReport().registered, QStringList({"toggle", "next"}));
        QCOMPARE(chrome.hotkeyReport().failedAction, QString("previous"));
        QCOMPARE(chrome.hotkeyReport().failure, QString("⌃⌘P: the desktop did not bind the shortcut"));
        // The old session's shortcuts are gone, and those after the failure
        // are not ours even though the desktop bound them.
        QCOMPARE(portal->binds.size(), 2);
        // Three activations follow: next in the old session, mini after the failure, and toggle in
        // the new session. Only the last may add an entry, so one more "toggle" is expected.
        portal->activate(portal->sessions.constFirst(), nextId);
        portal->activate(portal->sessions.constLast(), portal->binds.last().at(4).id);
        portal->activate(portal->sessions.constLast(), portal->binds.last().at(0).id);
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList({"next", "toggle", "toggle"}), 5000);
    }

    void singleRegistrationsBindTheGrowingSet()
    {
        auto service = client();
        QVERIFY(service);
        const HotkeyAssignments d = DesktopHotkeyPrefs::defaults();
        int shown = 0;
        TaskRunner first(service->registerHotkey(*d.value("toggle"), [] {}));
        QVERIFY(first.wait());
        QVERIFY(first.outcome().value->ok);
        // The second registration sends the whole set again in the same session, so its bind holds
        // two triggers where the first held one.
        TaskRunner second(service->registerHotkey(*d.value("show"), [&shown] { ++shown; }));
        QVERIFY(second.wait());
        QVERIFY(second.outcome().value->ok);
        QCOMPARE(portal->sessions.size(), 1);
        QCOMPARE(portal->binds.size(), 2);
        QCOMPARE(portal->triggers(1), QStringList({"CTRL+LOGO+space", "CTRL+LOGO+m"}));
        // The hotkey's identifier serves as the shortcut id on the bus.
        portal->activate(portal->sessions.constFirst(), d.value("show")->identifier);
        QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 5000);

        // A key the portal has no name for fails before anything is sent.
        const Hotkey fn = Hotkey::make(HotkeyKey::logical('a'), {HotkeyModifier::fn});
        TaskRunner unnamed(service->registerHotkey(fn, [] {}));
        QVERIFY(unnamed.wait());
        QCOMPARE(unnamed.outcome().value->reason, QString("fnA: the portal has no name for this key"));
        // Still two, so the failed registration did not cause another bind.
        QCOMPARE(portal->binds.size(), 2);
    }

    void aSessionCreatedForReleasedHotkeysIsClosed()
    {
        const HotkeyAssignments d = DesktopHotkeyPrefs::defaults();
        // Released while the desktop creates the session.
        auto service = client();
        QVERIFY(service);
        TaskRunner released(service->registerHotkey(*d.value("toggle"), [] {}));
        // There is no wait between the two calls, because waiting on the registration first would
        // let it finish and bind before the release.
        TaskRunner release(service->unregisterAll());
        QVERIFY(release.wait());
        QVERIFY(released.wait(10000));
        QVERIFY(!released.outcome().value->ok);
        QCOMPARE(portal->sessions.size(), 1);
        // The session was created all the same, but nothing may be bound in it, and it has to be
        // closed again.
        QCOMPARE(portal->binds.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(portal->closed, portal->sessions, 5000);

        // The service itself is gone before the desktop answers.
        TaskRunner orphaned(service->registerHotkey(*d.value("next"), [] {}));
        // The registration is still pending here. It must end with a failed result instead of
        // hanging or touching the destroyed service.
        service.reset();
        QVERIFY(orphaned.wait(10000));
        QVERIFY(!orphaned.outcome().value->ok);
        QCOMPARE(portal->sessions.size(), 2);
        QCOMPARE(portal->binds.size(), 0);
        // Both lists run over the whole test, so this expects two closed sessions, in the order
        // they were created.
        QTRY_COMPARE_WITH_TIMEOUT(portal->closed, portal->sessions, 5000);
    }

    void aBusWithoutThePortalGivesNone()
    {
        // Unregistered for a moment: the name has no owner.
        QDBusConnection bus = QDBusConnection::connectToBus(address, "portal");
        // Asking for the connection named "portal" returns the one opened in initTestCase, which
        // owns the service name and can therefore give it up.
        QVERIFY(bus.unregisterService(PortalHotkeyService::kService));
        QVERIFY(!client());
        // Taken back so that the last check shows the missing name was the reason for the null
        // result: the same call now yields a service.
        QVERIFY(bus.registerService(PortalHotkeyService::kService));
        QVERIFY(client());
    }
};

QTEST_MAIN(PortalHotkeysTest)
#include "test_portal_hotkeys.moc"
