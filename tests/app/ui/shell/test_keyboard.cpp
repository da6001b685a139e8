/*
 * Sends Tab, Enter and Escape to live widgets and checks where the focus goes and what each key
 * does. Gate and reset-sheet tests build a GateFixture with a fake backend and a window of its
 * own, while the Escape tests share the PlayerUiFixture member with its navigator and hand-turned
 * clock. init() tells the two groups apart by the name of the test function, so a slot's prefix
 * decides which setup it gets. Tab orders are collected as names and compared as whole lists;
 * Escape is judged by the depth of the navigator after the clock has been turned.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/theme_state.h"
#include "ui/account/auth_gate.h"
#include "ui/account/forgot_sheet.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/route.h"
#include "ui/player/player_screen.h"
#include "ui/player/queue_screen.h"
#include "ui/profile/profile_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Served for signup-meta. The genre slugs return in the expected stops as "genre:jazz" and
// "genre:rock", and sms decides whether "usePhoneLink" is expected, so a change here has to be
// matched in the rows of the tab order test.
QJsonObject signUpMeta(bool sms)
{
    const QJsonArray countries{QJsonObject{{"code", "DE"}, {"name", "Germany"}}, QJsonObject{{"code", "US"}, {"name", "United States"}}};
    const QJsonArray genres{QJsonObject{{"slug", "jazz"}, {"name", "Jazz"}}, QJsonObject{{"slug", "rock"}, {"name", "Rock"}}};
    return QJsonObject{{"share_pack", "intl"}, {"countries", countries}, {"detected_country", "US"},
                       {"genres", genres},      {"sms_enabled", sms},     {"auth_mode", "email"}};
}

// The sign-in gate of the Profile tab, in a window of its own.
struct GateFixture {
    // Members are destroyed in reverse order, so this order is a dependency order: the scope goes
    // before the client it hands out, the client before its server, and the environment last.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<QWidget> window;
    QPointer<ProfileScreen> profile;

    // Returns the gate once its form data has settled. The result is null when the server does not
    // start, the window does not become active, the data takes over 5 seconds or the profile has
    // no gate, so callers check it before use.
    AuthGate *open(bool sms)
    {
        env = std::make_unique<TestEnvironment>();
        // Set before any state object exists, because the tests compare English text such as
        // "termsLabel:Privacy Policy" and the password message.
        env->preferences().setString("clm_ui_lang", "en");
        server = std::make_unique<FakeBackend>();
        if (server->start() == 0)
            return nullptr;
        // Replies are registered before the client and the screen exist, so the first request
        // already finds its answer.
        server->on("GET", "/api/auth/signup-meta", FakeResponse::json(signUpMeta(sms)));
        server->on("GET", "/api/auth/region", FakeResponse::json(QJsonObject{{"share_pack", "intl"}}));
        server->on("GET", "/api/auth/check-email", FakeResponse::json(QJsonObject{{"available", true}}));
        api = std::make_unique<ApiClient>(server->baseUrl());
        scope = std::make_unique<AppScope>();
        auto *auth = new AuthState(api.get(), "intl", scope.get());
        // The lazy factories copy this plain pointer. It stays valid for them because api is
        // declared before scope and so outlives it.
        ApiClient *client = api.get();
        scope->provide<ApiClient>(client);
        scope->provide<AuthState>(auth, [](AuthState *a) { fireAndForget(a->bootstrap()); });
        scope->provideLazy<FavoriteState>([client] { return new FavoriteState(client); });
        scope->provideLazy<LocaleState>([] { return new LocaleState(); }, [](LocaleState *l) { fireAndForget(l->bootstrap()); });
        scope->provideLazy<ThemeState>([client] { return new ThemeState(client); });
        // The screen below receives no services through its constructor, so the scope has to be
        // current before it is built.
        AppScope::setCurrent(scope.get());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        profile = new ProfileScreen(window.get());
        layout->addWidget(profile);
        window->resize(1000, 900);
        window->show();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // the Tab walk depends on it, so the window is activated and waited for.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        AuthGate *gate = profile->gate();
        if (gate && !QTest::qWaitFor([gate]() { return gate->metaSettled(); }, 5000))
            return nullptr;
        return gate;
    }

    // The widgets go first, while the scope they were built with is still current. The global
    // pointer is then cleared before the scope member itself is destroyed, so it is not left
    // dangling.
    ~GateFixture()
    {
        window.reset();
        AppScope::setCurrent(nullptr);
    }
};

// A name for a focus owner: its object name, or the field's name and "Eye"
// for the show-password button of a field.
QString stopName(QWidget *w)
{
    // A missing focus becomes a readable entry, so a failed list comparison shows where the focus
    // was lost.
    if (!w)
        return QStringLiteral("(none)");
    if (!w->objectName().isEmpty())
        return w->objectName();
    // The eye button has no object name, so the nearest FormField above it supplies one: inside
    // the field whose edit is "password" the result is "passwordEye".
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *field = qobject_cast<FormField *>(p))
            return field->edit()->objectName() + QStringLiteral("Eye");
    // Any other unnamed widget appears under its class name, which makes an unexpected stop
    // visible in the list.
    return QString::fromLatin1(w->metaObject()->className());
}

// The focus owners met by pressing Tab from `first`, until the focus leaves
// `root` or comes back to `first`.
QStringList tabStops(QWidget *root, QWidget *first)
{
    first->setFocus(Qt::TabFocusReason);
    // The first entry is read back from the application, not assumed, so a widget that refuses the
    // focus shows up as a mismatch.
    QStringList out{stopName(QApplication::focusWidget())};
    // The limit of 40 presses ends the walk if the focus circles without meeting the first widget
    // again.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::sendPostedEvents();
        QWidget *now = QApplication::focusWidget();
        // The widget that ends the walk is not recorded. In the reset sheet three stops are
        // listed, and the third Tab returns to "sheetClose" and stops the loop. A focus on root
        // itself ends it too, since a widget is not its own ancestor.
        if (!now || now == first || !root->isAncestorOf(now))
            break;
        // A text with links names the link that has the focus.
        if (auto *label = qobject_cast<QLabel *>(now))
            out << stopName(now) + QLatin1Char(':') + label->selectedText();
        else
            out << stopName(now);
    }
    return out;
}
} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // Where a key typed now goes.
    QWidget *focused() const
    {
        if (QWidget *w = QApplication::focusWidget())
            return w;
        // Without an active window the application reports no focus, but the navigator still
        // remembers which of its children last took it.
        if (QWidget *w = f.nav->focusWidget())
            return w;
        return f.nav.get();
    }

    // The first settle lets the key take effect, the 400 ms carry a closing route through its
    // transition, and the second settle handles what the clock set off. Depths compared afterwards
    // are therefore final.
    void pressEscape()
    {
        QTest::keyClick(focused(), Qt::Key_Escape);
        f.settle();
        f.clock->advance(400);
        f.settle();
    }

    QWidget *top() const { return f.nav->routes().last()->widget(); }

private Q_SLOTS:
    void tabOrderOfTheGate_data()
    {
        // step is the number of next() calls made before the walk and is read for sign-up rows
        // alone.
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<bool>("sms");
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("stops");
        // These three lead every row, because the walk starts at the language box and the mode
        // switch follows it.
        const QStringList header{"uiLanguage", "signInSegment", "signUpSegment"};
        QTest::newRow("sign-in") << false << false << 0
                                 << header + QStringList{"loginId", "password", "passwordEye", "forgotLink", "continueButton"};
        QTest::newRow("sign-in with SMS")
            << false << true << 0
            << header + QStringList{"loginId", "password", "passwordEye", "forgotLink", "continueButton", "usePhoneLink"};
        // Each password field adds two stops, the edit and its eye button. There is no
        // "backButton" here, as nothing precedes step 0.
        QTest::newRow("sign-up, account")
            << true << false << 0
            << header + QStringList{"fullName", "signupEmail", "username", "password", "passwordEye", "confirmPassword",
                                    "confirmPasswordEye", "signUpPrimary"};
        QTest::newRow("sign-up, taste") << true << false << 1
                                        << header + QStringList{"countryTile", "genre:jazz", "genre:rock", "backButton", "signUpPrimary"};
        // The terms text holds two links: Tab visits each of them.
        QTest::newRow("sign-up, review")
            << true << false << 2
            << header + QStringList{"termsBox", "termsLabel:Terms", "termsLabel:Privacy Policy", "backButton", "signUpPrimary"};
    }

    void tabOrderOfTheGate()
    {
        QFETCH(bool, signUp);
        QFETCH(bool, sms);
        QFETCH(int, step);
        QFETCH(QStringList, stops);
        GateFixture g;
        AuthGate *gate = g.open(sms);
        QVERIFY(gate);
        if (signUp) {
            gate->setMode(true);
            gate->findChild<QLineEdit *>("fullName")->setText("Ana Lima");
            gate->findChild<QLineEdit *>("signupEmail")->setText("ana@example.com");
            gate->findChild<QLineEdit *>("username")->setText("ana");
            gate->findChild<QLineEdit *>("password")->setText("Password-12345");
            gate->findChild<QLineEdit *>("confirmPassword")->setText("Password-12345");
            // next() advances from a completed form, hence the filled fields above. Step 0 makes
            // no call and step 2 makes two; the comparison below stops the test before the stops
            // of a wrong step are checked.
            for (int i = 0; i < step; ++i)
                gate->next();
            QCOMPARE(gate->step(), step);
        }
        // With the gate as root, a Tab that moves on to something outside it ends the list.
        const QStringList got = tabStops(gate, gate->findChild<QWidget *>("uiLanguage"));
        QCOMPARE(got, stops);
    }

    void tabOrderOfTheResetSheetAndEnterPressesItsButton()
    {
        GateFixture g;
        AuthGate *gate = g.open(false);
        QVERIFY(gate);
        g.server->on("POST", "/api/auth/sms/send", FakeResponse::json(QJsonObject{{"ok", true}}));
        gate->findChild<BusyButton *>("forgotLink")->click();
        ForgotSheet *sheet = g.window->findChild<ForgotSheet *>();
        QVERIFY(sheet);
        // The close button at the sheet's top right comes first; Tab goes
        // round the sheet.
        BottomSheet *bottom = BottomSheet::of(sheet);
        // The close button belongs to the BottomSheet around the form, so the walks use bottom as
        // root and not sheet.
        QVERIFY(bottom && bottom->closeButton());
        QCOMPARE(tabStops(bottom, bottom->closeButton()), (QStringList{"sheetClose", "forgotIdentifier", "forgotPrimary"}));

        // Enter in the field sends the code.
        sheet->identifierField()->edit()->setText("+86 138 0013 8000");
        // The Tab round left the focus on the close button, so the field takes it back before the
        // key.
        sheet->identifierField()->edit()->setFocus();
        QTest::keyClick(sheet->identifierField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(sheet->codeSent());
        // A count of exactly 1 shows that one Enter does not both submit from the field and press
        // the button.
        QCOMPARE(g.server->count("POST", "/api/auth/sms/send"), 1);
        // Once the code is sent, the identifier field drops out of the order and the code and
        // password fields take its place.
        QCOMPARE(tabStops(bottom, bottom->closeButton()),
                 (QStringList{"sheetClose", "forgotCode", "forgotNewPassword", "forgotNewPasswordEye", "forgotPrimary"}));

        // Enter again checks the new password (too short: no request).
        sheet->codeField()->edit()->setText("123456");
        // Seven characters, one short of the minimum of 8.
        sheet->newPasswordField()->edit()->setText("1234567");
        // The keypad key has its own code, Key_Enter, apart from Key_Return, so both are covered
        // in this test.
        QTest::keyClick(sheet->newPasswordField()->edit(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(sheet->message(), "Password must be at least 8 characters");
    }

    void enterPressesTheDefaultButtonOfTheGate()
    {
        GateFixture g;
        AuthGate *gate = g.open(false);
        QVERIFY(gate);
        // Sign-in: Enter on the language box (no field) presses Continue,
        // which checks the empty form first.
        QWidget *language = gate->findChild<QWidget *>("uiLanguage");
        language->setFocus(Qt::TabFocusReason);
        QTest::keyClick(language, Qt::Key_Return);
        QVERIFY(!gate->error().isEmpty());

        // Sign-up: Enter in a field goes to the next step when the step is complete.
        gate->setMode(true);
        gate->findChild<QLineEdit *>("fullName")->setText("Ana Lima");
        gate->findChild<QLineEdit *>("signupEmail")->setText("ana@example.com");
        gate->findChild<QLineEdit *>("username")->setText("ana");
        gate->findChild<QLineEdit *>("password")->setText("Password-12345");
        auto *confirm = gate->findChild<QLineEdit *>("confirmPassword");
        confirm->setText("Password-12345");
        confirm->setFocus(Qt::TabFocusReason);
        QTest::keyClick(confirm, Qt::Key_Return);
        QCOMPARE(gate->step(), 1);
        // On a focused button, Enter presses that button: Back.
        auto *back = gate->findChild<QWidget *>("backButton");
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Return);
        // Going from 1 to 0 is proof that Back was pressed: the default button would have stayed
        // at step 1 or moved on.
        QCOMPARE(gate->step(), 0);
    }

    void init()
    {
        ModalOverlay::setAnimationsEnabled(false);
        const QByteArray name(QTest::currentTestFunction());
        // Gate tests bring their own window. A new slot that uses GateFixture needs one of these
        // prefixes, or the player fixture is set up beside it.
        if (name.startsWith("tabOrder") || name.startsWith("enter"))
            return;
        f.setUp();
        f.nav->activateWindow();
        QApplication::setActiveWindow(f.nav.get());
        QVERIFY(QTest::qWaitForWindowActive(f.nav.get()));
    }
    void cleanup()
    {
        // nav is null for tests that init() left early, so nothing is torn down that was not set
        // up.
        if (f.nav)
            f.tearDown();
    }

    void escapeClosesTheTopRouteOneAtATime()
    {
        QPointer<PlayerScreen> player = PlayerScreen::open(f.nav.get());
        f.settle();
        QPointer<QueueScreen> queue = new QueueScreen();
        fireAndForget(f.nav->push(queue));
        f.settle();
        auto *sheetContent = new QLabel(QStringLiteral("sheet"));
        QPointer<BottomSheet> sheet = BottomSheet::open(queue, sheetContent);
        f.clock->advance(400);
        f.settle();
        QPointer<ModalDialog> dialog = ModalDialog::open(sheetContent, new QLabel(QStringLiteral("dialog")), ModalDialog::Options());
        f.clock->advance(400);
        f.settle();
        // Five routes: home, player, queue, sheet and dialog.
        QCOMPARE(f.nav->depth(), 5);

        // Top first: the dialog, the sheet, the queue editor, the now-playing screen.
        const QList<QPointer<QWidget>> expected{dialog.data(), sheet.data(), queue.data(), player.data()};
        // Before round i the depth is 5 - i and after it 4 - i, so the last round, i = 3, leaves
        // the home page at depth 1. The inner loop proves that one key closed one route, testing
        // each pointer for null before asking its route.
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(top(), expected.at(i).data());
            pressEscape();
            QCOMPARE(f.nav->depth(), 4 - i);
            for (int j = i + 1; j < expected.size(); ++j)
                QVERIFY2(expected.at(j) && Route::of(expected.at(j))->isOpen(), "a route beneath closed as well");
        }
        QCOMPARE(f.nav->currentPage()->objectName(), QStringLiteral("home"));
        // Escape on the home page changes nothing.
        pressEscape();
        QCOMPARE(f.nav->depth(), 1);
    }

    void aSheetThatMayNotBeDismissedStaysOpen()
    {
        QPointer<QueueScreen> queue = new QueueScreen();
        fireAndForget(f.nav->push(queue));
        f.settle();
        BottomSheet::Options options;
        options.dismissible = false;
        QPointer<BottomSheet> sheet = BottomSheet::open(queue, new QLabel(QStringLiteral("busy")), options);
        f.clock->advance(400);
        f.settle();
        pressEscape();
        QVERIFY(sheet && sheet->isOpen());
        // Home, queue and sheet are all still there.
        QCOMPARE(f.nav->depth(), 3);
        // The option stops Escape but not a close from code. After it, the next Escape reaches the
        // queue and the depth falls from 2 to 1.
        sheet->close();
        f.clock->advance(400);
        f.settle();
        pressEscape();
        QCOMPARE(f.nav->depth(), 1);
    }
};

QTEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
