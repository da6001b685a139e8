/*
 * Runs the X11 hotkey service, alone and inside DesktopChrome, against a private X server. One
 * Xvfb serves the whole suite; services connect to its display and xdotool sends keys there, so a
 * press passes through the server's key grabs before it reaches a callback. Delivery is
 * asynchronous, so the tests poll for the effect of a press. Where nothing must happen, a later
 * press that does run something marks the point by which a wrong callback would have shown.
 */
#include "domain/desktop/desktop_chrome.h"
#include "domain/desktop/desktop_hotkey_prefs.h"
#include "domain/desktop/x11_hotkey_service.h"
#include "platform/engine.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDeadlineTimer>
#include <QMainWindow>
#include <QProcess>
#include "child_servers.h"
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {
// A plain X window of another client, mapped and holding the input focus:
// the hotkeys must work while something else is in front.
class FocusedWindow {
public:
    // On a failed connection the constructor returns early with m_window still 0, so callers must
    // check ok() before they use the window.
    explicit FocusedWindow(const QByteArray &display)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(display.constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const quint32 events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(m_connection, m_window);
        // The server refuses to focus a window that is not viewable, so the map request has to be
        // handled before the focus request is sent.
        xcb_aux_sync();
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        xcb_aux_sync();
    }
    ~FocusedWindow()
    {
        // A connection in an error state still has to be disconnected to free it, so only the
        // pointer is tested here.
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool ok() const { return m_connection && !xcb_connection_has_error(m_connection) && m_window; }
    bool hasFocus() const
    {
        // Asks the server instead of remembering the request, since a focus request can fail. A
        // null reply counts as not focused, and freeing null is harmless.
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const bool focused = reply && reply->focus == m_window;
        std::free(reply);
        return focused;
    }

private:
    // Waits until the server has handled every request sent so far.
    void xcb_aux_sync()
    {
        // The server handles one client's requests in order, so the reply to this query proves
        // that the earlier ones are done. The reply itself is not needed, only freed.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

// Fills the action parameters of DesktopChrome::init where a test looks only at the registration.
QCoro::Task<> nothing() { co_return; }
} // namespace

class GlobalHotkeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ChildServer> xvfb;
    QByteArray display;
    QString xdotool;
    std::unique_ptr<TestEnvironment> env;

    // Presses keys on the test's display as a user would.
    bool press(const QStringList &arguments)
    {
        // True only if xdotool ended normally with code 0 within ten seconds. That means the keys
        // were sent, not that a service has already handled them.
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Changed for the child process only. Without it xdotool would type into the display the
        // test was started from.
        environment.insert("DISPLAY", QString::fromLatin1(display));
        run.setProcessEnvironment(environment);
        run.start(xdotool, arguments);
        return run.waitForFinished(10000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    }

    std::unique_ptr<X11HotkeyService> connectService()
    {
        // Each call makes a separate service, so two of them can compete for the same combination.
        auto service = X11HotkeyService::connect(QString::fromLatin1(display));
        return service;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString server = QStandardPaths::findExecutable("Xvfb");
        xdotool = QStandardPaths::findExecutable("xdotool");
        // A missing tool skips the suite, while a server that is installed but does not start
        // fails it below.
        if (server.isEmpty() || xdotool.isEmpty())
            QSKIP("Needs Xvfb and xdotool (scripts/setup installs both)");
        QString failure;
        xvfb = ChildServer::display(&failure);
        QVERIFY2(xvfb, qPrintable(failure));
        display = xvfb->address().toLatin1();
    }

    void cleanupTestCase()
    {
        xvfb.reset();
    }

    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void defaultsRunWhileAnotherWindowHasTheFocus()
    {
        Engine engine;
        QMainWindow window;
        engine.setWindow(&window);
        DesktopChrome chrome;
        auto service = connectService();
        QVERIFY(service);
        chrome.setHotkeyService(std::move(service));
        QStringList ran;
        // Each action keeps its own copy of the name but appends to the shared list, so the list
        // shows the order in which the actions ran.
        auto log = [&ran](QString name) {
            return [&ran, name]() -> QCoro::Task<> {
                ran.append(name);
                co_return;
            };
        };
        // The actions are passed as next, previous, toggle, but the report lists them in
        // registration order, which starts with toggle.
        TaskRunner init(chrome.init(&engine, log("next"), log("previous"), log("toggle")));
        QVERIFY(init.wait());
        QCOMPARE(chrome.hotkeyReport().service, QString("X11"));
        QCOMPARE(chrome.hotkeyReport().registered, QStringList({"toggle", "next", "previous", "show", "mini"}));

        FocusedWindow other(display);
        QVERIFY(other.ok());
        QVERIFY(other.hasFocus());

        QVERIFY(press({"key", "--clearmodifiers", "ctrl+super+n"}));
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList({"next"}), 5000);

        // With NumLock on the grab still holds.
        QVERIFY(press({"key", "Num_Lock"}));
        // X matches a key grab against the exact modifier state, and NumLock is part of that
        // state. A grab for Ctrl+Super alone would miss this press.
        QVERIFY(press({"key", "ctrl+super+space"}));
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList({"next", "toggle"}), 5000);
        QVERIFY(press({"key", "Num_Lock"}));

        // A combination nobody registered runs nothing; one with an extra
        // modifier neither.
        QVERIFY(press({"key", "--clearmodifiers", "ctrl+super+x"}));
        QVERIFY(press({"key", "--clearmodifiers", "ctrl+shift+super+p"}));
        // The valid press comes last on purpose of order: had either earlier one run an action, an
        // extra entry would stand before "previous" and the comparison would fail.
        QVERIFY(press({"key", "--clearmodifiers", "ctrl+super+p"}));
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList({"next", "toggle", "previous"}), 5000);

        // Released, the keys are not ours any more. A marker hotkey pressed
        // afterwards arrives after anything the first press could have sent.
        TaskRunner release(chrome.hotkeyService()->unregisterAll());
        QVERIFY(release.wait());
        bool marker = false;
        TaskRunner mark(chrome.hotkeyService()->registerHotkey(
            Hotkey::make(HotkeyKey::logical('m'), {HotkeyModifier::alt}), [&marker] { marker = true; }));
        QVERIFY(mark.wait());
        QVERIFY(mark.outcome().value->ok);
        QVERIFY(press({"key", "--clearmodifiers", "ctrl+super+n"}));
        QVERIFY(press({"key", "--clearmodifiers", "alt+m"}));
        QTRY_VERIFY_WITH_TIMEOUT(marker, 5000);
        QCOMPARE(ran, QStringList({"next", "toggle", "previous"}));
    }

    void aCombinationTakenByAnotherClientFails()
    {
        // Another client holds Ctrl+Super+P first.
        auto rival = connectService();
        QVERIFY(rival);
        const Hotkey previous = *DesktopHotkeyPrefs::defaults().value("previous");
        TaskRunner first(rival->registerHotkey(previous, [] {}));
        QVERIFY(first.wait());
        QVERIFY(first.outcome().value->ok);

        auto service = connectService();
        QVERIFY(service);
        // Stays usable for the direct registration below; ownership moves to the chrome only
        // afterwards.
        X11HotkeyService *ours = service.get();
        TaskRunner taken(ours->registerHotkey(previous, [] {}));
        QVERIFY(taken.wait());
        QVERIFY(!taken.outcome().value->ok);
        QCOMPARE(taken.outcome().value->reason, QString("⌃⌘P is already taken by another application"));

        // In the chrome's loop: the hotkeys before it stay, the loop stops.
        Engine engine;
        QMainWindow window;
        engine.setWindow(&window);
        DesktopChrome chrome;
        chrome.setHotkeyService(std::move(service));
        TaskRunner init(chrome.init(&engine, nothing, nothing, nothing));
        QVERIFY(init.wait());
        // The order is toggle, next, previous, show, mini. The third fails, so two are reported
        // and the last two are not registered.
        QCOMPARE(chrome.hotkeyReport().registered, QStringList({"toggle", "next"}));
        QCOMPARE(chrome.hotkeyReport().failedAction, QString("previous"));

        // The failed grab left nothing behind: once the rival lets go, the
        // combination can be had.
        TaskRunner letGo(rival->unregisterAll());
        // The release must be complete before the reload, or the rival could still hold the grab.
        QVERIFY(letGo.wait());
        TaskRunner again(chrome.reloadHotkeys());
        QVERIFY(again.wait());
        QCOMPARE(chrome.hotkeyReport().registered, QStringList({"toggle", "next", "previous", "show", "mini"}));
    }

    void noDisplayNoService()
    {
        // Expects an empty result, not a service in a failed state, when no server answers at the
        // display.
        QVERIFY(!X11HotkeyService::connect(":4095"));
    }
};

QTEST_MAIN(GlobalHotkeysTest)
#include "test_global_hotkeys.moc"
