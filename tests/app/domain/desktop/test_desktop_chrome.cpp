/*
 * Checks how the main window is set up, what closing it does, and how hotkeys get from stored
 * preferences to registration. A test builds a DesktopChrome, hands it a hotkey service and runs
 * its init(), which registers the assignments one after another and leaves the result in
 * hotkeyReport(). The service is mostly a fake that keeps the handlers, so a test can press a key
 * by its label and watch the window or the logged actions. Services, seams and stored preferences
 * must be in place before init() runs, because it uses them. Asynchronous calls go through
 * TaskRunner, whose outcome holds the value or the error.
 */
#include "domain/desktop/desktop.h"
#include "domain/desktop/desktop_chrome.h"
#include "domain/desktop/desktop_hotkey_prefs.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/method_channel.h"
#include "platform/status_item_presence.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QMainWindow>
#include <QScreen>
#include <QUuid>
#include <QtTest>

namespace {
// A hotkey service that records what is registered and refuses the labels
// it is told to refuse.
class FakeHotkeyService : public GlobalHotkeyService {
public:
    // Compared with the text of DesktopHotkeyPrefs::label(), such as "⌃⌘M", not with action names
    // like "show".
    QStringList refused;          // labels whose registration fails
    QList<Hotkey> registered;     // in registration order
    // Runs parallel to `registered`: handlers[i] belongs to registered[i]. Both lists grow and are
    // cleared together, and press() relies on that.
    QList<Handler> handlers;
    // Goes up once per pass over the hotkeys, so tests read from it whether init() or a reload
    // really ran again.
    int unregisterCalls = 0;

    QString name() const override { return QStringLiteral("fake"); }
    QCoro::Task<> unregisterAll() override
    {
        ++unregisterCalls;
        registered.clear();
        handlers.clear();
        co_return;
    }
    QCoro::Task<HotkeyRegistration> registerHotkey(Hotkey hotkey, Handler onKeyDown) override
    {
        const QString label = DesktopHotkeyPrefs::label(hotkey);
        // Refuses before anything is recorded, so `registered` and labels() hold successes alone.
        if (refused.contains(label))
            co_return HotkeyRegistration::failure(label + " is taken");
        registered.append(hotkey);
        handlers.append(std::move(onKeyDown));
        co_return HotkeyRegistration::success();
    }
    QStringList labels() const
    {
        QStringList out;
        for (const Hotkey &h : registered)
            out.append(DesktopHotkeyPrefs::label(h));
        return out;
    }
    // Presses the registered hotkey with this label.
    bool press(const QString &label)
    {
        // False means that no such hotkey is registered, so a QVERIFY around press() also proves
        // the registration.
        for (int i = 0; i < registered.size(); ++i) {
            if (DesktopHotkeyPrefs::label(registered[i]) == label) {
                handlers[i]();
                return true;
            }
        }
        return false;
    }
};

// An action that finishes at once, for tests that do not look at what the transport hotkeys run.
QCoro::Task<> nothing() { co_return; }

// Keeps the order of the entries, so comparing two such lists checks the order along with names
// and labels.
QStringList labelsOf(const HotkeyAssignments &a)
{
    QStringList out;
    for (const auto &[name, hotkey] : a.entries())
        out.append(name + "=" + DesktopHotkeyPrefs::label(hotkey));
    return out;
}

// This is also the order of registration. Tests that refuse one label count on it to know which
// actions come before and which after.
const QStringList kDefaultLabels{"toggle=⌃⌘Space", "next=⌃⌘N", "previous=⌃⌘P", "show=⌃⌘M", "mini=⌃⌘S"};

// A stored hotkey object as text.
QString hotkeyJson(const QString &key, const QString &modifiers, const QString &scope = "\"system\"")
{
    // Key, modifiers and scope go in as raw JSON, so a row can pass a wrong type such as 7, and
    // the scope brings its own quotes. The arg() call with four strings fills all places in one
    // pass, so a "%1" inside a value would not be replaced again.
    return QString("{\"identifier\":\"%1\",\"key\":%2,\"modifiers\":%3,\"scope\":%4}")
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), key, modifiers, scope);
}
} // namespace

// Qt Test calls init() before and cleanup() after each test and row, so none of them sees the
// window, chrome or preferences of another.
class DesktopChromeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<DesktopChrome> chrome;
    // Borrowed: the chrome owns the service, so this pointer holds only while that chrome lives.
    // Tests that use it set it again for their own chrome.
    FakeHotkeyService *service = nullptr;
    QStringList ran;

    // A chrome on the fake service; the transport actions log their names.
    void startChrome(bool tray = false, QStringList refused = {})
    {
        chrome = std::make_unique<DesktopChrome>();
        auto fake = std::make_unique<FakeHotkeyService>();
        fake->refused = refused;
        // Has to be taken before the move below, which leaves `fake` empty.
        service = fake.get();
        chrome->setHotkeyService(std::move(fake));
        chrome->trayAvailable = [tray] { return tray; };
        // Makes an action that notes its name. The name is captured by value because the action
        // outlives this call. QCoro tasks start running at once, so the name is in `ran` as soon
        // as the action is called.
        auto log = [this](QString name) {
            return [this, name]() -> QCoro::Task<> {
                ran.append(name);
                co_return;
            };
        };
        // The actions go in as next, previous, toggle, which is not the order in which the hotkeys
        // are registered.
        TaskRunner init(chrome->init(engine.get(), log("next"), log("previous"), log("toggle")));
        QVERIFY(init.wait());
        QVERIFY(!init.outcome().error);
        QVERIFY(chrome->initialised());
        // Finished means that the pass came to its end, not that it succeeded:
        // closeWithATrayHides() gets here with one label refused.
        QVERIFY(chrome->hotkeyReport().finished);
    }

    void reload()
    {
        TaskRunner run(chrome->reloadHotkeys());
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        // The engine gets a plain pointer; the fixture keeps ownership of the window.
        engine->setWindow(window.get());
        ran.clear();
    }
    void cleanup()
    {
        // The reverse of the order in init(): the chrome works on the window and the engine, so it
        // goes first, and the environment last.
        chrome.reset();
        window.reset();
        engine.reset();
        env.reset();
    }

    void windowSetUp()
    {
        // On a screen with room to spare the window is 1280×800 and at least
        // 1024×640; the offscreen screen here may be smaller, where both are
        // bounded by its free area.
        const DesktopWindowOptions::Fit large = DesktopWindowOptions::fitTo(QSize(2560, 1400));
        QCOMPARE(large.size, QSize(1280, 800));
        QCOMPARE(large.minimum, QSize(1024, 640));

        TaskRunner run(configureDesktopWindow(engine.get()));
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
        // The offscreen size varies, so the expected values come from the same fitTo() that the
        // fixed numbers above have just checked.
        const QRect available = window->screen()->availableGeometry();
        const DesktopWindowOptions::Fit fit = DesktopWindowOptions::fitTo(available.size());
        QCOMPARE(window->windowTitle(), QString("Calimora Music"));
        QCOMPARE(window->minimumSize(), fit.minimum);
        QCOMPARE(window->size(), fit.size);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowType(), Qt::Window); // listed in the task bar, not a tool window
        // Opaque light grey in ARGB order. The suffix makes the literal unsigned, like the QRgb it
        // is compared with.
        QCOMPARE(window->palette().color(QPalette::Window).rgba(), 0xFFECECECu);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Centred in the free area (within the frame's margins).
        QVERIFY(std::abs(window->frameGeometry().center().x() - available.center().x()) <= 8);
        // More slack than across: a title bar adds height at the top alone and so shifts the
        // frame's centre further than the even side borders do.
        QVERIFY(std::abs(window->frameGeometry().center().y() - available.center().y()) <= 40);

        // Without a window there is nothing to set up: start-up stops.
        Engine bare;
        // The error is kept in the outcome and does not escape into the test, so it can be checked
        // after wait().
        TaskRunner fails(configureDesktopWindow(&bare));
        QVERIFY(fails.wait());
        QVERIFY(fails.outcome().error);
    }

    void closeHidesAndShowHotkeyRestores()
    {
        startChrome(/*tray*/ false);
        // No tray, but the `show` hotkey is registered: a way back exists.
        QCOMPARE(chrome->hotkeyReport().registered,
                 QStringList({"toggle", "next", "previous", "show", "mini"}));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // QWidget::close() returns false when the close event was ignored. The window was not
        // closed, and the next line shows that it was hidden instead.
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());

        QVERIFY(service->press("⌃⌘M"));
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        // Minimised, then the hotkey: restored and focused again.
        window->showMinimized();
        // The window system may report the new state later, so it is polled for up to 2 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 2000);
        QVERIFY(service->press("⌃⌘M"));
        // Showing a minimised window does not by itself restore it, so visibility and the
        // minimised state are checked separately.
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        // The transport hotkeys run the actions from start-up.
        QVERIFY(service->press("⌃⌘N"));
        QVERIFY(service->press("⌃⌘Space"));
        QVERIFY(service->press("⌃⌘P"));
        // The keys were pressed in an order that matches neither the registration nor the
        // arguments of init(), so handlers swapped between actions would show up here.
        QCOMPARE(ran, QStringList({"next", "toggle", "previous"}));
    }

    void closeWithATrayHides()
    {
        // The `show` hotkey cannot be had, but the tray brings the window back.
        startChrome(/*tray*/ true, {"⌃⌘M"});
        QCOMPARE(chrome->hotkeyReport().failedAction, QString("show"));
        window->show();
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
    }

    void closeWithNoWayBackMinimises()
    {
        // `show` cannot be registered and there is no tray: hiding would
        // leave the window unreachable.
        chrome = std::make_unique<DesktopChrome>();
        auto fake = std::make_unique<FakeHotkeyService>();
        fake->refused = {"⌃⌘M"};
        service = fake.get();
        chrome->setHotkeyService(std::move(fake));
        chrome->trayAvailable = [] { return false; };
        TaskRunner init(chrome->init(engine.get(), nothing, nothing, nothing));
        QVERIFY(init.wait());
        QCOMPARE(chrome->hotkeyReport().failedAction, QString("show"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!window->close());
        // Qt still counts a minimised window as visible, which tells this outcome apart from
        // hiding.
        QVERIFY(window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 2000);

        // The seam decides.
        chrome->canHideOnClose = [] { return true; };
        // There is still neither tray nor `show` hotkey, yet the window now hides: canHideOnClose
        // overrides the chrome's own judgement.
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
    }

    void closeFollowsTheTrayIconByDefault()
    {
        // No `show` hotkey: only an icon the tray really shows is a way back.
        chrome = std::make_unique<DesktopChrome>();
        auto fake = std::make_unique<FakeHotkeyService>();
        fake->refused = {"⌃⌘M"};
        service = fake.get();
        // trayAvailable is left alone in this test, so the chrome's default is what decides, and
        // that follows StatusItemPresence.
        chrome->setHotkeyService(std::move(fake));
        TaskRunner init(chrome->init(engine.get(), nothing, nothing, nothing));
        QVERIFY(init.wait());
        // This flag is static and outside the fixture, so the test sets it before relying on it
        // and puts it back at the end.
        StatusItemPresence::setShown(false);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 2000);

        // The first close left the window minimised; the second has to start from a normal one.
        window->showNormal();
        // Changed after init(), so the hiding below shows that the tray is asked at the time of
        // closing and not once at start-up.
        StatusItemPresence::setShown(true);
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        StatusItemPresence::setShown(false);
    }

    void miniSendsToTheHostAndIgnoresFailures()
    {
        // The receiving end of the channel, on the same messenger as the chrome. Without a handler
        // here the call could not be counted.
        MethodChannel host("calimora/macos", engine->messenger(), Messenger::Side::Host);
        int calls = 0;
        host.setMethodCallHandler([&calls](MethodCall call) -> QCoro::Task<QVariant> {
            if (call.method == "toggleMiniPlayer")
                ++calls;
            // With no co_return in it, this lambda is a plain function, so the exception leaves
            // the call itself and not a task. Either way it must not reach the caller of
            // runAction().
            throw PlatformException("busy", "no mini player now");
        });
        startChrome();
        TaskRunner mini(chrome->runAction("mini"));
        QVERIFY(mini.wait());
        QVERIFY(!mini.outcome().error);
        QCOMPARE(calls, 1);
    }

    // `labels` is what load() alone must give, while `registered` and `skipped` are what the
    // chrome reports afterwards. A broken entry falls back to the default for its action, so those
    // rows expect the same labels as an empty store.
    void preferences_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QStringList>("skipped");

        const QStringList all{"toggle", "next", "previous", "show", "mini"};
        const QString ctrlMeta = "[\"control\",\"meta\"]";
        // The null string means that nothing is written to the preferences at all.
        QTest::newRow("nothing stored") << QString() << kDefaultLabels << all << QStringList();
        // 107 is the code of a lower-case k, shown as K. The override keeps its place in the
        // order, and the other four stay as they are by default.
        QTest::newRow("next overridden")
            << "{\"next\":" + hotkeyJson("{\"keyId\":107}", "[\"control\",\"alt\"]") + "}"
            << QStringList{"toggle=⌃⌘Space", "next=⌃⌥K", "previous=⌃⌘P", "show=⌃⌘M", "mini=⌃⌘S"} << all << QStringList();
        // 458811 is 0x7003B, the physical key F2, and a missing scope loads as system. The
        // identifier "x" is no UUID and is kept all the same. `fn` has no symbol and appears as a
        // word in "⌘fnF6".
        QTest::newRow("usage code, no scope, function key")
            << "{\"previous\":{\"identifier\":\"x\",\"key\":{\"usageCode\":458811},\"modifiers\":[\"shift\"]},"
               "\"toggle\":" + hotkeyJson("{\"keyId\":4294969350}", "[\"meta\",\"fn\"]") + "}"
            << QStringList{"toggle=⌘fnF6", "next=⌃⌘N", "previous=⇧F2", "show=⌃⌘M", "mini=⌃⌘S"} << all << QStringList();
        // An action the chrome does not know is loaded and placed last, but it is reported as
        // skipped and gets no registration. 44 is the comma and 117 a lower-case u.
        QTest::newRow("unknown action kept, not registered")
            << "{\"louder\":" + hotkeyJson("{\"keyId\":117}", ctrlMeta) + ",\"mini\":" + hotkeyJson("{\"keyId\":44}", ctrlMeta) + "}"
            << QStringList{"toggle=⌃⌘Space", "next=⌃⌘N", "previous=⌃⌘P", "show=⌃⌘M", "mini=⌃⌘,", "louder=⌃⌘U"} << all << QStringList{"louder"};
        QTest::newRow("not JSON") << "{\"next\": oops" << kDefaultLabels << all << QStringList();
        QTest::newRow("not an object") << "[1,2]" << kDefaultLabels << all << QStringList();
        QTest::newRow("value not an object") << "{\"next\":\"ctrl+n\"}" << kDefaultLabels << all << QStringList();
        QTest::newRow("unknown key id") << "{\"next\":" + hotkeyJson("{\"keyId\":99999999999}", ctrlMeta) + "}"
                                        << kDefaultLabels << all << QStringList();
        // 78 is a capital N. Letters are stored by their lower-case code, 110 for n, so this is an
        // unknown key.
        QTest::newRow("upper-case key id") << "{\"next\":" + hotkeyJson("{\"keyId\":78}", ctrlMeta) + "}"
                                           << kDefaultLabels << all << QStringList();
        QTest::newRow("key of both kinds")
            << "{\"next\":" + hotkeyJson("{\"keyId\":110,\"usageCode\":458769}", ctrlMeta) + "}" << kDefaultLabels << all << QStringList();
        // One unknown modifier rejects the whole entry; dropping just that modifier would give
        // "⌃N".
        QTest::newRow("bad modifier") << "{\"next\":" + hotkeyJson("{\"keyId\":110}", "[\"control\",\"hyper\"]") + "}"
                                      << kDefaultLabels << all << QStringList();
        QTest::newRow("bad scope") << "{\"next\":" + hotkeyJson("{\"keyId\":110}", ctrlMeta, "\"global\"") + "}"
                                   << kDefaultLabels << all << QStringList();
        // Entries are judged one at a time: `next` has a number for its modifiers and falls back,
        // while `show` keeps its stored key, 119 or w.
        QTest::newRow("one bad among good")
            << "{\"next\":" + hotkeyJson("{\"keyId\":110}", "7") + ",\"show\":" + hotkeyJson("{\"keyId\":119}", ctrlMeta) + "}"
            << QStringList{"toggle=⌃⌘Space", "next=⌃⌘N", "previous=⌃⌘P", "show=⌃⌘W", "mini=⌃⌘S"} << all << QStringList();
    }

    void preferences()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, registered);
        QFETCH(QStringList, skipped);
        // Null, not empty: an empty text would be a stored value of its own.
        if (!stored.isNull())
            env->preferences().setString("clm_hotkeys_v1", stored);
        TaskRunner load(DesktopHotkeyPrefs::load());
        QVERIFY(load.wait());
        const HotkeyAssignments loaded = *load.outcome().value;
        QCOMPARE(labelsOf(loaded), labels);
        for (const auto &[name, hotkey] : loaded.entries()) {
            // QUuid gives a null id for text it cannot read, so this accepts proper UUIDs and the
            // one literal "x" from the rows.
            QVERIFY(!QUuid(hotkey.identifier).isNull() || hotkey.identifier == "x");
            QCOMPARE(hotkey.scope, HotkeyScope::system);
        }

        // Comes after the store is filled, because the chrome loads the assignments itself during
        // init().
        startChrome();
        QCOMPARE(chrome->hotkeyReport().registered, registered);
        QCOMPARE(chrome->hotkeyReport().skipped, skipped);
        QCOMPARE(chrome->hotkeyReport().service, QString("fake"));
        // Built from the names in `registered`, so the comparison covers the order and shows that
        // a skipped action never reached the service.
        QStringList registeredLabels;
        for (const QString &name : registered)
            registeredLabels.append(DesktopHotkeyPrefs::label(*loaded.value(name)));
        QCOMPARE(service->labels(), registeredLabels);
        // Stored identifiers are registered as they are.
        for (const Hotkey &h : service->registered) {
            // The value 0x0007003B is the 458811 of the usage-code row, now as a physical key.
            if (h.identifier == "x")
                QCOMPARE(h.key, HotkeyKey::physical(0x0007003B));
        }
    }

    void defaultsAreControlMetaWithFreshIdentifiers()
    {
        const HotkeyAssignments a = DesktopHotkeyPrefs::defaults();
        // A second call, so that the loop can show that identifiers are made anew each time and
        // not fixed per action.
        const HotkeyAssignments b = DesktopHotkeyPrefs::defaults();
        QCOMPARE(labelsOf(a), kDefaultLabels);
        for (const QString &name : DesktopHotkeyPrefs::actionNames()) {
            const Hotkey h = *a.value(name);
            QCOMPARE(h.modifiers, QList<HotkeyModifier>({HotkeyModifier::control, HotkeyModifier::meta}));
            QCOMPARE(h.scope, HotkeyScope::system);
            QCOMPARE(h.key.kind, HotkeyKey::Kind::logical);
            QCOMPARE(QUuid(h.identifier).version(), QUuid::Random);
            QVERIFY(h.identifier != b.value(name)->identifier);
        }
        // Logical ids of printable keys are their character codes: 32 is the space and 110 a
        // lower-case n.
        QCOMPARE(a.value("toggle")->key.id, qint64(32));
        QCOMPARE(a.value("next")->key.id, qint64(110));
    }

    void saveWritesTheStoredFormAndResetRemovesIt()
    {
        HotkeyAssignments a = DesktopHotkeyPrefs::defaults();
        Hotkey k = Hotkey::make(HotkeyKey::physical(0x00070004), {HotkeyModifier::alt});
        // Fixed identifiers make the stored text predictable. `toggle` keeps its random one, which
        // is filled into the expected text below.
        k.identifier = "id-1";
        a.insert("next", k);
        Hotkey bare = Hotkey::make(HotkeyKey::logical(HotkeyKeys::kNonCharacterBase + 0x303), {});
        bare.identifier = "id-2";
        bare.scope = HotkeyScope::inapp;
        a.insert("extra", bare);
        TaskRunner save(DesktopHotkeyPrefs::save(a));
        QVERIFY(save.wait());

        const QString text = *env->preferences().getString("clm_hotkeys_v1");
        const JsonMap stored = Json::parse(text.toUtf8())->toMap();
        // Five defaults and "extra" make 6. "next" was already there, so insert() replaced it and
        // added nothing.
        QCOMPARE(stored.size(), 6);
        QCOMPARE(stored.keys().first().toString(), QString("toggle"));
        QCOMPARE(stored.keys().last().toString(), QString("extra"));
        // A physical key is written as usageCode, 0x00070004 = 458756, and a logical one as keyId.
        QCOMPARE(QString::fromUtf8(Json::write(stored.value("next"))),
                 QString("{\"identifier\":\"id-1\",\"key\":{\"usageCode\":458756},\"modifiers\":[\"alt\"],\"scope\":\"system\"}"));
        // No modifiers are written as null, not as an empty list. The id is 4294967296 + 0x303 =
        // 4294968067.
        QCOMPARE(QString::fromUtf8(Json::write(stored.value("extra"))),
                 QString("{\"identifier\":\"id-2\",\"key\":{\"keyId\":4294968067},\"modifiers\":null,\"scope\":\"inapp\"}"));
        QCOMPARE(QString::fromUtf8(Json::write(stored.value("toggle"))),
                 QString("{\"identifier\":\"%1\",\"key\":{\"keyId\":32},\"modifiers\":[\"control\",\"meta\"],\"scope\":\"system\"}")
                     .arg(a.value("toggle")->identifier));

        // Saved and loaded again: the same map, the same labels.
        TaskRunner load(DesktopHotkeyPrefs::load());
        QVERIFY(load.wait());
        // Equality covers identifiers and the inapp scope too, and needs the null modifiers to
        // come back as an empty list.
        QCOMPARE(*load.outcome().value, a);
        QCOMPARE(DesktopHotkeyPrefs::label(k), QString("⌥A"));
        QCOMPARE(DesktopHotkeyPrefs::label(bare), QString("Right"));

        TaskRunner reset(DesktopHotkeyPrefs::reset());
        QVERIFY(reset.wait());
        // Reset removes the key and does not write the defaults out, so the load that follows
        // makes new identifiers, as the last check shows.
        QVERIFY(!env->preferences().contains("clm_hotkeys_v1"));
        TaskRunner again(DesktopHotkeyPrefs::load());
        QVERIFY(again.wait());
        const HotkeyAssignments defaults = *again.outcome().value;
        QCOMPARE(labelsOf(defaults), kDefaultLabels);
        QVERIFY(defaults.value("toggle")->identifier != a.value("toggle")->identifier);
    }

    void labelOfAKeyOutsideTheTables()
    {
        const Hotkey odd = Hotkey::make(HotkeyKey::physical(0x00070099), {HotkeyModifier::control});
        // For a key without a label the text falls back to the usage code in hex, with the
        // modifier as a word and a plus sign in place of its symbol.
        QCOMPARE(DesktopHotkeyPrefs::label(odd), QString("control+usage 0x70099"));
        const Hotkey caps = Hotkey::make(HotkeyKey::logical('1'), {HotkeyModifier::capsLock, HotkeyModifier::shift});
        // Caps lock has no symbol, so its name stands directly before the one for shift.
        QCOMPARE(DesktopHotkeyPrefs::label(caps), QString("capsLock⇧1"));
    }

    void registrationStopsAtTheFirstFailure()
    {
        chrome = std::make_unique<DesktopChrome>();
        auto fake = std::make_unique<FakeHotkeyService>();
        // `previous` is third of five, which leaves two hotkeys before it to keep and two after it
        // that must stay untried.
        fake->refused = {"⌃⌘P"};
        service = fake.get();
        chrome->setHotkeyService(std::move(fake));
        TaskRunner init(chrome->init(engine.get(), nothing, nothing, nothing));
        QVERIFY(init.wait());
        QVERIFY(chrome->initialised());

        // Those before it stay, those after it are not tried.
        QCOMPARE(service->labels(), QStringList({"⌃⌘Space", "⌃⌘N"}));
        const HotkeyReport report = chrome->hotkeyReport();
        QCOMPARE(report.registered, QStringList({"toggle", "next"}));
        QCOMPARE(report.failedAction, QString("previous"));
        QCOMPARE(report.failure, QString("⌃⌘P is taken"));

        // A reload releases everything first and runs the loop again.
        service->refused.clear();
        // The spy has to exist before the reload, or it would miss the signal.
        QSignalSpy reloaded(chrome.get(), &DesktopChrome::hotkeysReloaded);
        reload();
        QCOMPARE(reloaded.count(), 1);
        // One release from init() and one from the reload. Without the second, the two hotkeys
        // still registered would be there twice and the list would hold seven labels, not five.
        QCOMPARE(service->unregisterCalls, 2);
        QCOMPARE(service->labels(), QStringList({"⌃⌘Space", "⌃⌘N", "⌃⌘P", "⌃⌘M", "⌃⌘S"}));
        QVERIFY(chrome->hotkeyReport().failedAction.isEmpty());
    }

    void initRunsOnceAndNeedsAWindow()
    {
        startChrome();
        TaskRunner again(chrome->init(engine.get(), nothing, nothing, nothing));
        QVERIFY(again.wait());
        // Still 1: the second init() comes back without releasing or registering anything.
        QCOMPARE(service->unregisterCalls, 1);

        // Declared before the chrome that uses it, so it is destroyed after it. No window is set,
        // and that is what makes init() fail and leaves the chrome uninitialised.
        Engine bare;
        DesktopChrome other;
        other.setHotkeyService(std::make_unique<FakeHotkeyService>());
        TaskRunner fails(other.init(&bare, nothing, nothing, nothing));
        QVERIFY(fails.wait());
        QVERIFY(fails.outcome().error);
        QVERIFY(!other.initialised());
    }

    void nullServiceReportsWhy()
    {
        chrome = std::make_unique<DesktopChrome>();
        chrome->setHotkeyService(std::make_unique<NullHotkeyService>("no way to grab keys here"));
        TaskRunner init(chrome->init(engine.get(), nothing, nothing, nothing));
        QVERIFY(init.wait());
        // Having no hotkeys does not stop the start-up; the reason is left in the report.
        QVERIFY(chrome->initialised());
        QCOMPARE(chrome->hotkeyReport().service, QString("none"));
        // `toggle` is tried first, so its refusal ends the pass and nothing is registered.
        QCOMPARE(chrome->hotkeyReport().failedAction, QString("toggle"));
        QCOMPARE(chrome->hotkeyReport().failure, QString("no way to grab keys here"));
        QVERIFY(chrome->hotkeyReport().registered.isEmpty());
    }
};

// These tests need real widgets, so this main creates a QApplication, which requires a platform
// plugin; the offscreen one will do.
QTEST_MAIN(DesktopChromeTest)
#include "test_desktop_chrome.moc"
