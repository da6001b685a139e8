/*
 * Drives the signed-out Profile tab as a user would, through real widgets in a shown window,
 * against a scripted HTTP backend and a clock moved by hand. Each case scripts the replies, opens
 * the form with open(), fills fields found by object name, and then checks the widgets, the
 * request bodies and the account state. Replies arrive through the event loop, so their effects
 * are awaited with the QTRY macros, while countdowns and delayed checks move when the clock is
 * advanced. The states are shared through an AppScope that has to be current before the window is
 * made and outlive it. The later cases change language and palette under an open form and check
 * that nothing typed or running is lost.
 */
#include "domain/api/api_client.h"
#include "ui/kit/clm_colors.h"
#include "domain/desktop/external_links.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/theme_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/account/auth_gate.h"
#include "ui/account/country_sheet.h"
#include "ui/account/forgot_sheet.h"
#include "ui/account/password_meter.h"
#include "ui/profile/profile_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Six countries and one entry that is no object, which the form has to drop. China has to stay
// first, because meta() removes it by position. Three entries have no flag, and Andorra is last in
// the list.
QJsonArray sampleCountries()
{
    return QJsonArray{QJsonObject{{"code", "CN"}, {"flag", "CN-flag"}, {"name", "China"}},
                      QJsonObject{{"code", "DE"}, {"flag", "DE-flag"}, {"name", "Germany"}},
                      QJsonObject{{"code", "KR"}, {"name", "South Korea"}},
                      QJsonObject{{"code", "SE"}, {"name", "Sweden"}},
                      QJsonObject{{"code", "US"}, {"flag", "US-flag"}, {"name", "United States"}},
                      QJsonObject{{"code", "AD"}, {"name", "Andorra"}},
                      "not an object"};
}

// Ten named genres, g1 to g10, and one with a slug alone, whose chip shows the slug: 11 in all.
QJsonArray sampleGenres()
{
    QJsonArray genres;
    for (int i = 1; i <= 10; ++i)
        genres.append(QJsonObject{{"slug", QString("g%1").arg(i)}, {"name", QString("Genre %1").arg(i)}});
    genres.append(QJsonObject{{"slug", "noname"}});
    return genres;
}

// The sign-up options as the backend sends them. SMS, the detected country and the mode together
// decide whether the form opens with the phone or the e-mail fields; metaData_data() lists the
// combinations.
QJsonObject meta(bool sms, const QString &detected, const QString &mode = "email", bool withCn = true)
{
    QJsonArray countries = sampleCountries();
    if (!withCn)
        countries.removeAt(0);
    return QJsonObject{{"share_pack", "intl"}, {"countries", countries}, {"detected_country", detected},
                       {"genres", sampleGenres()}, {"sms_enabled", sms}, {"auth_mode", mode}};
}

// The palette here, "winter", differs from the "bright" one that cleanup() binds, so a loaded
// profile can be seen in ThemeState.
QJsonObject meProfile()
{
    return QJsonObject{{"username", "demo"}, {"display_name", "Demo Listener"}, {"ui_theme", "winter"}};
}

} // namespace

// Each case gets a fresh environment, clock, backend and scope. The gate pointers that the tests
// hold belong to the profile screen and go when it signs in or is deleted, so after a sign-in the
// form has to be asked for again with profile->gate().
class AuthGateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppScope> scope;
    AuthState *auth = nullptr;
    std::unique_ptr<QWidget> window;
    // The window owns the screen, and one test deletes it by itself; the QPointer turns null in
    // both cases.
    QPointer<ProfileScreen> profile;
    QStringList openedLinks;

    // Scripts a backend on which everything works. An empty metaReply leaves the sign-up options
    // as the test has scripted them before, which is how metaFailureKeepsTheDefaults() keeps its
    // error reply.
    void serve(const QJsonObject &metaReply)
    {
        if (!metaReply.isEmpty())
            server->on("GET", "/api/auth/signup-meta", FakeResponse::json(metaReply));
        server->on("GET", "/api/auth/region", FakeResponse::json(QJsonObject{{"share_pack", "intl"}}));
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-demo"}}));
        server->on("GET", "/api/auth/me", FakeResponse::json(meProfile()));
        server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{3, 5}}}));
        server->on("POST", "/api/auth/sms/send", FakeResponse::json(QJsonObject{{"ok", true}}));
        server->on("GET", "/api/auth/check-email", FakeResponse::json(QJsonObject{{"available", true}}));
    }

    // The Profile tab in a window, its form loaded (or its options failed).
    // Waits only for the options' reply to land.
    AuthGate *open(const QJsonObject &metaReply = meta(false, "US"))
    {
        // The replies have to be scripted before the screen exists, as it asks for the sign-up
        // options on its own.
        serve(metaReply);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        profile = new ProfileScreen(window.get());
        layout->addWidget(profile);
        window->resize(1000, 900);
        // Without a shown window isVisible() is false for every child, and the layouts would not
        // get their real sizes.
        window->show();
        AuthGate *gate = profile->gate();
        // Waits in real time for up to 5 s. A null result means that the options never settled or
        // that there is no form, so each caller checks the pointer before using it.
        if (gate && !QTest::qWaitFor([gate]() { return gate->metaSettled(); }, 5000))
            return nullptr;
        return gate;
    }

    // Looks a widget up by its object name, as a QLineEdit unless told otherwise. The result is
    // null when the name or the type doesn't match, and most callers use it unchecked.
    template<typename T = QLineEdit>
    T *find(QWidget *root, const char *name)
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }

    // Empty when no snack bar is showing, so an old text that the host may still hold is not
    // mistaken for a new message.
    QString snack() { return SnackBarHost::of(window.get())->isShowing() ? SnackBarHost::of(window.get())->currentText() : QString(); }

    // A new language and palette, as the app root announces them: the
    // language is set, the colours are bound, then the change is announced.
    // Timers still waiting, besides the preferences' coalesced file write
    // (written here first).
    int pendingTimers()
    {
        // Writing the preferences now takes their delayed write out of the count; what is left was
        // started by the form or by requests.
        env->preferences().sync();
        return clock->pending();
    }

    // Waits for the language to be set, then binds the colours, and announces last, since widgets
    // read both when the announcement reaches them. False means that the language was not set in
    // time.
    bool restyle(const QString &lang, const QString &palette)
    {
        TaskRunner set(scope->read<LocaleState>()->setCode(lang));
        if (!set.wait())
            return false;
        ClmColors::bind(palette);
        Restyle::announce();
        QCoreApplication::sendPostedEvents();
        return true;
    }

    // Lets every pending layout request run, as a turn of the event loop would.
    static void settle()
    {
        // Handling one layout request can post another for the parent, so a single pass may stop
        // halfway up the tree. Restricting the passes to LayoutRequest keeps timers and network
        // replies from running in between.
        for (int i = 0; i < 6; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Relies on the edit lying two levels below its FormField. If that nesting changes the cast
    // gives null.
    static FormField *fieldOf(QLineEdit *edit) { return qobject_cast<FormField *>(edit->parentWidget()->parentWidget()); }

    // Sign-up step 1 filled in correctly (the e-mail is not checked yet).
    void fillStepOne(AuthGate *gate, const QString &confirm = "password-1")
    {
        find(gate, "fullName")->setText("Ana Lima");
        // Setting the address also plans the delayed e-mail check. It goes out when the manual
        // clock has moved by 450 ms, so tests that leave the clock alone send none.
        find(gate, "signupEmail")->setText("ana@lima.io");
        find(gate, "password")->setText("password-1");
        find(gate, "confirmPassword")->setText(confirm);
    }

    // Takes the expected text from the app's own table, so that the tests of a language change
    // need not repeat translations.
    static QString textIn(const QString &lang, const char *key) { return AppStrings(lang).t(QString::fromLatin1(key)); }

private Q_SLOTS:
    // With animations on, sheets would still be moving while their geometry is read or their
    // closing is awaited.
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    // The backend has to be listening before its base URL is read, and the scope has to be filled
    // and current before a screen is built. The language is fixed to English, as many checks
    // compare literal texts.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        env->preferences().setString("clm_ui_lang", "en");
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        scope = std::make_unique<AppScope>();
        auth = new AuthState(api.get(), "intl", scope.get());
        // A plain copy for the factories below, which then capture this pointer and not the test
        // object.
        ApiClient *client = api.get();
        scope->provide<ApiClient>(client);
        // The bootstrap is started and not awaited, as nobody here could wait for it.
        scope->provide<AuthState>(auth, [](AuthState *a) { fireAndForget(a->bootstrap()); });
        scope->provideLazy<FavoriteState>([client] { return new FavoriteState(client); });
        scope->provideLazy<LocaleState>([] { return new LocaleState(); }, [](LocaleState *l) { fireAndForget(l->bootstrap()); });
        scope->provideLazy<ThemeState>([client] { return new ThemeState(client); });
        AppScope::setCurrent(scope.get());
        openedLinks.clear();
        // Links are collected instead of opened; returning true tells the caller that opening
        // worked.
        setExternalUrlLauncher([this](const QString &url) {
            openedLinks.append(url);
            return true;
        });
    }

    // The widgets go first, while the scope and the states they read still exist, then the scope,
    // then the client and the backend. The launcher holds a pointer to this test and the palette
    // is global, so both are put back for the next case.
    void cleanup()
    {
        window.reset();
        AppScope::setCurrent(nullptr);
        scope.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
        setExternalUrlLauncher({});
        ClmColors::bind("bright");
    }

    // One whole visit: sign in with a password, see the account with its palette and favourites,
    // sign out, and find an empty form.
    void passwordSignInSwitchesToTheAccount()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        QVERIFY(!gate->smsEnabled());
        QVERIFY(find<BusyButton>(gate, "usePhoneLink")->isHidden());
        // Spaces and the capital are part of the check: the request below carries "demo".
        find(gate, "loginId")->setText("  Demo ");
        find(gate, "password")->setText("demo-password-1");
        find<BusyButton>(gate, "continueButton")->click();
        // Checked right after the click, before the event loop has turned, so no reply can have
        // ended the busy state yet.
        QVERIFY(gate->busy());
        QVERIFY(!find<BusyButton>(gate, "continueButton")->isEnabled());
        QVERIFY(!find<BusyButton>(gate, "forgotLink")->isEnabled());

        QTRY_VERIFY(profile->accountHeader());
        QVERIFY(!profile->gate());
        QTRY_COMPARE(snack(), "Signed in");
        // The body is compared as text, so the order of the keys and the absence of further ones
        // are checked as well.
        QCOMPARE(server->requests("POST", "/api/auth/login").first().body,
                 "{\"username\":\"demo\",\"password\":\"demo-password-1\",\"client\":\"macos\",\"locale\":\"en\"}");
        // The account's palette and favourites loaded after the sign-in.
        QCOMPARE(scope->read<ThemeState>()->uiTheme(), "winter");
        QVERIFY(scope->read<FavoriteState>()->isFav(5));
        QCOMPARE(find<QLabel>(profile, "accountName")->text(), "Demo Listener");
        QCOMPARE(find<QLabel>(profile, "accountUsername")->text(), "@demo");

        // Signing out brings the form back, empty.
        find<QAbstractButton>(profile, "signOutButton")->click();
        QTRY_VERIFY(profile->gate());
        QVERIFY(!auth->signedIn());
        QCOMPARE(find(profile->gate(), "loginId")->text(), "");
    }

    void rejectedSignInShowsTheMessageAndReenables()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        // The reply has no body, so the message expected below can't come from the backend.
        server->on("POST", "/api/auth/login", FakeResponse::empty(401));
        find(gate, "loginId")->setText("demo");
        find(gate, "password")->setText("wrong");
        // Enter in the password field submits.
        QTest::keyClick(find(gate, "password"), Qt::Key_Return);
        QVERIFY(gate->busy());
        QTRY_VERIFY(!gate->busy());
        QCOMPARE(gate->error(), "Invalid credentials");
        QVERIFY(find<QWidget>(gate, "errorBanner")->isVisible());
        QVERIFY(find<BusyButton>(gate, "continueButton")->isEnabled());
        QVERIFY(find<BusyButton>(gate, "forgotLink")->isEnabled());
        QVERIFY(!auth->signedIn());
        // The very same form object, so what was typed is not lost to a rebuilt form.
        QCOMPARE(profile->gate(), gate);
    }

    // The token is held although the account's details did not load: the
    // tab shows the account, and the failure is told in a snack bar.
    void signInWhoseProfileFailsStillShowsTheAccount()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        // The login itself still succeeds; it is the request for the account's details after it
        // that fails.
        server->on("GET", "/api/auth/me", FakeResponse::json(QJsonObject{{"detail", "Profile unavailable"}}, 500));
        find(gate, "loginId")->setText("demo");
        find(gate, "password")->setText("demo-password-1");
        gate->submit();
        QTRY_VERIFY(profile->accountHeader());
        QVERIFY(auth->signedIn());
        QTRY_COMPARE(snack(), "Profile unavailable");
        // Favourites are not asked for when the details failed.
        QCOMPARE(server->count("GET", "/api/favorites"), 0);
    }

    // The identifier of two spaces counts as empty, which shows that it is trimmed before the
    // check.
    void formChecksBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("no identifier") << "  " << "pw" << "Email or username";
        QTest::newRow("no password") << "demo" << "" << "Enter your password";
    }

    // These checks are made inside submit(), so the error can be read at once, the form does not
    // turn busy, and no login request is counted.
    void formChecksBeforeAnyRequest()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        QFETCH(QString, message);
        AuthGate *gate = open();
        QVERIFY(gate);
        find(gate, "loginId")->setText(identifier);
        find(gate, "password")->setText(password);
        gate->submit();
        QCOMPARE(gate->error(), message);
        QVERIFY(!gate->busy());
        QCOMPARE(server->count("POST", "/api/auth/login"), 0);
        // A new submission or a mode change clears the banner.
        gate->setMode(true);
        QCOMPARE(gate->error(), "");
    }

    void enterInThePhoneFieldMovesOnWithoutSubmitting()
    {
        // SMS on together with a detected "cn" gives the phone variant, in which the phone and
        // code fields exist for both modes.
        AuthGate *gate = open(meta(true, "cn"));
        QVERIFY(gate);
        QVERIFY(gate->usePhone());
        for (const bool signUp : {false, true}) {
            gate->setMode(signUp);
            QLineEdit *phone = find(gate, "phone");
            phone->setText("138 0013 8000");
            phone->setFocus();
            QTest::keyClick(phone, Qt::Key_Return);
            // The code field is next; nothing was submitted and no error shows.
            QCOMPARE(gate->focusWidget(), find(gate, "smsCode"));
            QCOMPARE(gate->error(), "");
            QCOMPARE(gate->step(), 0);
        }
    }

    // The countdown starts when the reply to the code request lands and not at the click. It then
    // follows the manual clock: 60, after 1 s 59, after 58 s more 1, and after one more 0, where
    // the button is enabled again.
    void smsCountdownOnTheManualClock()
    {
        AuthGate *gate = open(meta(true, "cn"));
        QVERIFY(gate);
        QCOMPARE(gate->countryCode(), std::optional<QString>("CN"));
        QVERIFY(gate->usePhone());
        auto *send = find<BusyButton>(gate, "sendSms");
        QVERIFY(send->isVisible());
        QCOMPARE(send->text(), "Send code");

        // Ten digits, one short of a mainland mobile number; the request is refused before it is
        // sent.
        find(gate, "phone")->setText("138 0013 800");
        send->click();
        QCOMPARE(gate->error(), "Enter a valid mainland China mobile number");
        QCOMPARE(server->count("POST", "/api/auth/sms/send"), 0);

        find(gate, "phone")->setText(" 138 0013 8000 ");
        send->click();
        QCOMPARE(gate->error(), "");
        QTRY_COMPARE(gate->smsCooldown(), 60);
        // The outer spaces are gone, while those between the groups are sent as typed.
        QCOMPARE(server->requests("POST", "/api/auth/sms/send").first().body,
                 "{\"phone\":\"138 0013 8000\",\"purpose\":\"login\"}");
        QCOMPARE(send->text(), "60s");
        QVERIFY(!send->isEnabled());
        clock->advance(1000);
        QCOMPARE(send->text(), "59s");
        // Switching modes does not stop the count.
        gate->setMode(true);
        clock->advance(58000);
        QCOMPARE(send->text(), "1s");
        QVERIFY(!send->isEnabled());
        clock->advance(1000);
        QCOMPARE(gate->smsCooldown(), 0);
        QCOMPARE(send->text(), "Send code");
        QVERIFY(send->isEnabled());
        // Five more seconds show that the count stops at 0 and doesn't run below it.
        clock->advance(5000);
        QCOMPARE(gate->smsCooldown(), 0);

        // Sign-in by SMS code with its own checks.
        gate->setMode(false);
        // Two digits are too few for a code and are refused by the form's own check.
        find(gate, "smsCode")->setText("12");
        gate->submit();
        QCOMPARE(gate->error(), "Enter the SMS code");
        server->on("POST", "/api/auth/sms/login", FakeResponse::json(QJsonObject{{"access_token", "sms-tok"}}));
        find(gate, "smsCode")->setText("123456");
        gate->submit();
        QTRY_VERIFY(profile->accountHeader());
        // Signing in by code also sends the accepted terms and the country, which the password
        // sign-in leaves out.
        QCOMPARE(server->requests("POST", "/api/auth/sms/login").first().body,
                 "{\"phone\":\"138 0013 8000\",\"code\":\"123456\",\"terms_accepted\":true,\"client\":\"macos\",\"locale\":\"en\",\"country\":\"CN\"}");
    }

    // Closing the form while the sign-in reply is on its way: the account
    // still signs in (and loads its favourites), but nothing further happens
    // for the form.
    void closedWhileReplyPending()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-late"}}));
        find(gate, "loginId")->setText("demo");
        find(gate, "password")->setText("demo-password-1");
        // A code request and an e-mail check are on their way as well. No
        // reply can land before the event loop turns again, and the form is
        // gone by then.
        find(gate, "phone")->setText("13800138000");
        // The reply to this request would normally start the 60 s countdown; with the form gone
        // none may start.
        gate->requestSms();
        // Plans the delayed e-mail check, which at this point is a timer and not yet a request.
        find(gate, "signupEmail")->setText("late@example.com");
        gate->submit();
        QVERIFY(gate->busy());
        // Deletes the screen with its form while two replies are pending. The gate pointer dangles
        // from here on, so the checks below ask the backend, the account and the clock.
        delete profile.data();
        // Moves past the delay of the planned check. It has to have gone with the form, hence no
        // request to check-email below.
        clock->advance(AuthGate::kEmailCheckDelayMs);
        QTRY_COMPARE(server->count("POST", "/api/auth/login"), 1);
        QTRY_COMPARE(server->count("POST", "/api/auth/sms/send"), 1);
        QCOMPARE(server->count("GET", "/api/auth/check-email"), 0);
        QTRY_VERIFY(auth->signedIn());
        // Every reply has landed once no request holds its time-out.
        QTRY_COMPARE(pendingTimers(), 0);
        // The account's details, then its palette and its favourites.
        QCOMPARE(server->count("GET", "/api/auth/me"), 2);
        QCOMPARE(server->count("GET", "/api/favorites"), 1);
        QCOMPARE(snack(), "");
        // No countdown started for the gone form (it would hold a timer).
        QCOMPARE(clock->pending(), 0);
    }

    // Length is one part of the score among others: four characters of all kinds reach 3, while
    // eight lower-case letters reach 1. The accented letter lifts the last row from 1 to 2, as it
    // does not count as a plain letter.
    void passwordScores_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("hint");
        QTest::newRow("empty") << "" << 0 << "Use 8+ characters with letters and numbers.";
        QTest::newRow("8 lower-case") << "abcdefgh" << 1 << "Getting there — add more length.";
        QTest::newRow("mixed case, 8") << "Abcdefgh" << 2 << "Decent. Mix upper/lower, numbers, or symbols.";
        QTest::newRow("short with everything") << "Ab1!" << 3 << "Strong password.";
        QTest::newRow("12 with everything") << "Abcdefgh12!x" << 4 << "Excellent password.";
        QTest::newRow("non-ASCII counts as other") << "abcdéfgh" << 2 << "Decent. Mix upper/lower, numbers, or symbols.";
    }

    // Each row is checked twice, on the static functions and on the meter in the form, so a meter
    // that is not updated while typing would show.
    void passwordScores()
    {
        QFETCH(QString, password);
        QFETCH(int, score);
        QFETCH(QString, hint);
        QCOMPARE(AuthGate::_passwordScore(password), score);
        QCOMPARE(AppStrings("en").t(AuthGate::_passwordHint(score)), hint);
        // The meter under the sign-up password.
        AuthGate *gate = open();
        QVERIFY(gate);
        gate->setMode(true);
        find(gate, "password")->setText(password);
        QCOMPARE(find<PasswordMeter>(gate, "passwordMeter")->score(), score);
        QCOMPARE(find<QLabel>(gate, "passwordHint")->text(), hint);
        // Score 0 has no colour of its own: the meter answers with an invalid QColor.
        QCOMPARE(PasswordMeter::colorFor(score), score == 0   ? QColor()
                                                 : score == 1 ? QColor::fromRgba(0xFFE5484D)
                                                 : score == 2 ? QColor::fromRgba(0xFFF5A524)
                                                 : score == 3 ? ClmColors::accent
                                                              : ClmColors::play);
    }

    // Shows what decides the variant. A detected China gives the phone form when SMS is on and the
    // country is listed; the mode "phone" gives it for Germany too. A detected code of three
    // letters is not taken, and the locale "ko" leads to KR instead.
    void metaData_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("phone");
        QTest::newRow("sms, detected cn") << meta(true, "cn") << "en" << "CN" << true;
        QTest::newRow("sms, cn not listed") << meta(true, "cn", "email", false) << "en" << "" << false;
        QTest::newRow("auth mode phone") << meta(true, "DE", "phone") << "en" << "DE" << true;
        QTest::newRow("three letters: the locale decides") << meta(false, "USA") << "ko" << "KR" << false;
        QTest::newRow("no sms") << meta(false, "CN") << "en" << "CN" << false;
    }

    void metaData()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, locale);
        QFETCH(QString, country);
        QFETCH(bool, phone);
        // The language is stored and loaded before the form opens, because the last resort for the
        // country is the locale.
        env->preferences().setString("clm_ui_lang", locale);
        TaskRunner boot(scope->read<LocaleState>()->bootstrap());
        QVERIFY(boot.wait());
        AuthGate *gate = open(reply);
        QVERIFY(gate);
        QCOMPARE(gate->countryCode().value_or(""), country);
        QCOMPARE(gate->usePhone(), phone);
        // The full sample has 7 entries and gives 6 countries; without China it is 6 entries and 5
        // countries.
        QCOMPARE(gate->countries().size(), reply.value("countries").toArray().size() - 1); // non-objects dropped
        // The genre without a name is kept, unlike the country entry that is no object.
        QCOMPARE(gate->genreOptions().size(), 11);
        QCOMPARE(find<BusyButton>(gate, "forgotLink")->isVisible(), true);
    }

    void metaFailureKeepsTheDefaults()
    {
        // Scripted ahead of open(), which gets an empty object and so leaves this reply in place.
        server->on("GET", "/api/auth/signup-meta", FakeResponse::empty(500));
        AuthGate *gate = open(QJsonObject());
        QVERIFY(gate); // the failed reply has landed
        QCOMPARE(server->count("GET", "/api/auth/signup-meta"), 1);
        QVERIFY(!gate->metaLoaded());
        QVERIFY(!gate->smsEnabled());
        QVERIFY(!gate->usePhone());
        QVERIFY(gate->countries().isEmpty());
        QVERIFY(find<BusyButton>(gate, "usePhoneLink")->isHidden());
        // Without countries step 2 cannot be passed.
        gate->setMode(true);
        find(gate, "fullName")->setText("Ana");
        find(gate, "signupEmail")->setText("ana@example.com");
        find(gate, "password")->setText("password-1");
        find(gate, "confirmPassword")->setText("password-1");
        gate->next();
        // Step 1 passes although the address was never checked: the clock has not moved, and an
        // address not known to be taken doesn't hold Next back.
        QCOMPARE(gate->step(), 1);
        gate->next();
        QCOMPARE(gate->step(), 1);
        QCOMPARE(gate->error(), "Please select your country");
    }

    // Walks through sign-up from the first field to the register request. The parts build on each
    // other: the entries, the genres and the backend's check-email answer carry over from one part
    // to the next.
    void signUpStepsAndTheEmailCheck()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        gate->setMode(true);
        QCOMPARE(gate->step(), 0);
        QVERIFY(find(gate, "fullName")->isVisible());
        QVERIFY(!find(gate, "loginId")->isVisible());

        // One check, 450 ms after the last change.
        auto *email = find(gate, "signupEmail");
        email->setText("ana@example.co");
        clock->advance(300);
        email->setText("ana@example.com");
        // The second change starts the wait anew. By now 749 ms have passed since the first change
        // and 449 ms since the second, and still nothing is sent; 1 ms more sends the single
        // check.
        clock->advance(449);
        QCOMPARE(server->count("GET", "/api/auth/check-email"), 0);
        clock->advance(1);
        QTRY_COMPARE(gate->emailNote(), "Email is available");
        QCOMPARE(server->count("GET", "/api/auth/check-email"), 1);
        QCOMPARE(server->requests("GET", "/api/auth/check-email").first().queryValue("email"), "ana@example.com");
        auto *emailField = qobject_cast<FormField *>(email->parentWidget()->parentWidget());
        QCOMPARE(emailField->noteText(), "Email is available");

        // Taken: the field shows it and Next refuses; editing clears it.
        server->on("GET", "/api/auth/check-email", FakeResponse::json(QJsonObject{{"available", false}}));
        email->setText("Demo@Example.com ");
        clock->advance(450);
        QTRY_VERIFY(gate->emailTaken());
        QCOMPARE(emailField->noteText(), "This email is already registered");
        find(gate, "fullName")->setText("Ana Lima");
        find(gate, "password")->setText("password-1");
        find(gate, "confirmPassword")->setText("password-1");
        gate->next();
        QCOMPARE(gate->error(), "This email is already registered");
        QCOMPARE(gate->step(), 0);

        // A reply for text that changed since is dropped (the text changes
        // before the event loop turns, so before any reply can land).
        email->setText("ana@lima.io");
        QVERIFY(!gate->emailTaken());
        clock->advance(450);
        email->setText("ana@lima.io2");
        // The third request: one for the free address, one for the taken one, and this one, whose
        // text has changed meanwhile.
        QTRY_COMPARE(server->count("GET", "/api/auth/check-email"), 3);
        // Landed once only the check planned for the new text waits.
        QTRY_COMPARE(clock->pending(), 1);
        QVERIFY(!gate->emailTaken());
        QCOMPARE(gate->emailNote(), "");
        email->setText("ana@lima.io");

        // Confirmation: an error under the field while it differs.
        auto *confirm = find(gate, "confirmPassword");
        auto *confirmField = qobject_cast<FormField *>(confirm->parentWidget()->parentWidget());
        confirm->setText("password-2");
        QCOMPARE(confirmField->errorText(), "Passwords do not match");
        // An empty confirmation shows no error under the field, yet Next still refuses it with the
        // message in the banner.
        confirm->setText("");
        QCOMPARE(confirmField->errorText(), "");
        gate->next();
        QCOMPARE(gate->error(), "Passwords do not match");
        confirm->setText("password-1");
        gate->next();
        QCOMPARE(gate->error(), "");
        QCOMPARE(gate->step(), 1);

        // Step 2: the detected country is chosen; at most 8 genres, in order.
        QVERIFY(find<QAbstractButton>(gate, "countryTile")->isVisible());
        QCOMPARE(gate->countryLabel(), std::optional<QString>("US-flag United States"));
        // Clicked from g10 down to g1. The first eight, g10 to g3, fill the places, and the clicks
        // on g2 and g1 have no effect.
        for (int i = 10; i >= 1; --i)
            find<QAbstractButton>(gate, qPrintable(QString("genre:g%1").arg(i)))->click();
        QCOMPARE(gate->genres(), (QStringList{"g10", "g9", "g8", "g7", "g6", "g5", "g4", "g3"}));
        QVERIFY(!find<QAbstractButton>(gate, "genre:g2")->isChecked());
        // Dropping g9 frees a place, so the next pick is taken and goes to the end of the list.
        find<QAbstractButton>(gate, "genre:g9")->click();
        find<QAbstractButton>(gate, "genre:noname")->click();
        QCOMPARE(gate->genres().last(), "noname");
        QCOMPARE(find<QAbstractButton>(gate, "genre:noname")->text(), "noname");

        // Step 3: review and terms; Back keeps the box; the links open the backend's pages.
        gate->next();
        QCOMPARE(gate->step(), 2);
        QCOMPARE(find<BusyButton>(gate, "signUpPrimary")->text(), "Create account");
        gate->next();
        QCOMPARE(gate->error(), "Please accept the terms");
        find<QCheckBox>(gate, "termsBox")->click();
        QVERIFY(gate->termsAccepted());
        // Going back and forward again must not clear the ticked box.
        gate->back();
        gate->next();
        QVERIFY(gate->termsAccepted());
        gate->openTerms();
        gate->openPrivacy();
        QCOMPARE(openedLinks, (QStringList{server->baseUrl() + "/terms", server->baseUrl() + "/privacy"}));

        // Switching to sign in and back starts at step 1 with the entries kept.
        gate->setMode(false);
        gate->setMode(true);
        QCOMPARE(gate->step(), 0);
        QCOMPARE(find(gate, "fullName")->text(), "Ana Lima");
        gate->next();
        gate->next();
        QCOMPARE(gate->step(), 2);

        server->on("POST", "/api/auth/register", FakeResponse::json(QJsonObject{{"access_token", "tok-new"}}));
        find<BusyButton>(gate, "signUpPrimary")->click();
        QTRY_VERIFY(profile->accountHeader());
        QTRY_COMPARE(snack(), "Welcome to Calimora Music");
        // The body shows the outcome of the steps above: the last address typed, the genres in the
        // order picked with g9 gone and "noname" last, and the detected country.
        QCOMPARE(server->requests("POST", "/api/auth/register").first().body,
                 "{\"email\":\"ana@lima.io\",\"display_name\":\"Ana Lima\",\"password\":\"password-1\",\"country\":\"US\","
                 "\"preferred_genres\":[\"g10\",\"g8\",\"g7\",\"g6\",\"g5\",\"g4\",\"g3\",\"noname\"],\"terms_accepted\":true,"
                 "\"client\":\"macos\",\"locale\":\"en\"}");
    }

    // Notes and errors come and go without moving the form's primary button.
    void notesAndErrorsLeaveTheButtonsInPlace_data()
    {
        // The text in this column selects the branch in the test below; an unknown one would fall
        // into the last branch, the strong password.
        QTest::addColumn<QString>("state");
        QTest::newRow("sign-in: empty form sent") << "signInError";
        QTest::newRow("e-mail available") << "emailOk";
        QTest::newRow("e-mail taken") << "emailTaken";
        QTest::newRow("passwords differ") << "mismatch";
        QTest::newRow("passwords differ, then match") << "mismatchCleared";
        QTest::newRow("step check on Next") << "nextError";
        QTest::newRow("strong password") << "strongPassword";
    }

    void notesAndErrorsLeaveTheButtonsInPlace()
    {
        QFETCH(QString, state);
        AuthGate *gate = open();
        QVERIFY(gate);
        window->resize(1280, 800);
        const bool signIn = state == "signInError";
        gate->setMode(!signIn);
        auto *button = find<QWidget>(gate, signIn ? "continueButton" : "signUpPrimary");
        QVERIFY(button->isVisible());
        // The position is read after the pending layouts have run; without that a shift caused by
        // a new note could be missed.
        auto y = [&]() {
            settle();
            return button->mapTo(gate, QPoint(0, 0)).y();
        };
        const int before = y();

        if (state == "signInError") {
            // Submitting the empty form is enough to bring up the banner.
            gate->submit();
            QVERIFY(!gate->error().isEmpty());
        } else if (state == "emailOk" || state == "emailTaken") {
            if (state == "emailTaken")
                server->on("GET", "/api/auth/check-email", FakeResponse::json(QJsonObject{{"available", false}}));
            find(gate, "signupEmail")->setText("ana@example.com");
            clock->advance(450);
            QTRY_VERIFY(!fieldOf(find(gate, "signupEmail"))->noteText().isEmpty());
        } else if (state == "mismatch" || state == "mismatchCleared") {
            find(gate, "password")->setText("password-1");
            find(gate, "confirmPassword")->setText("password-2");
            QCOMPARE(fieldOf(find(gate, "confirmPassword"))->errorText(), "Passwords do not match");
            // Checked here as well as at the end, because the row "mismatchCleared" goes on to
            // remove the error and would otherwise hide a shift in between.
            QCOMPARE(y(), before);
            if (state == "mismatchCleared")
                find(gate, "confirmPassword")->setText("password-1");
        } else if (state == "nextError") {
            gate->next();
            QCOMPARE(gate->error(), "Enter your name");
        } else {
            find(gate, "password")->setText("Very-Strong-Password-42!");
        }
        QCOMPARE(y(), before);
    }

    // A picked genre chip keeps its size: no chip moves or changes size.
    void pickingAGenreMovesNoChip()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        window->resize(900, 600);
        gate->setMode(true);
        fillStepOne(gate);
        gate->next();
        QCOMPARE(gate->step(), 1);
        QList<QAbstractButton *> chips;
        for (QAbstractButton *b : gate->findChildren<QAbstractButton *>())
            if (b->objectName().startsWith("genre:"))
                chips << b;
        QCOMPARE(chips.size(), 11);
        // Position and size of each chip, measured from the form's corner after the layouts have
        // settled.
        auto geometries = [&]() {
            settle();
            QList<QRect> out;
            for (QAbstractButton *chip : std::as_const(chips))
                out << QRect(chip->mapTo(gate, QPoint(0, 0)), chip->size());
            return out;
        };
        const QList<QRect> before = geometries();
        // g1 comes twice: the first click picks it, the last one drops it again, so both
        // directions are covered and g5 and noname are left.
        for (const char *slug : {"genre:g1", "genre:g5", "genre:noname", "genre:g1"}) {
            find<QAbstractButton>(gate, slug)->click();
            QCOMPARE(geometries(), before);
        }
        QCOMPARE(gate->genres(), (QStringList{"g5", "noname"}));
    }

    // "Passwords do not match" told on Next goes as soon as the two match,
    // typed in either field; until then it stays.
    void aStaleMismatchClearsAsThePasswordsMatch()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        gate->setMode(true);
        // The password is password-1 and the confirmation password-2, so Next is refused at once.
        fillStepOne(gate, "password-2");
        auto *banner = find<QWidget>(gate, "errorBanner");
        auto *confirm = find(gate, "confirmPassword");
        gate->next();
        QCOMPARE(gate->error(), "Passwords do not match");
        QVERIFY(banner->isVisible());

        // In the password field.
        find(gate, "password")->setText("password-2");
        QCOMPARE(gate->error(), "");
        QVERIFY(!banner->isVisible());
        QCOMPARE(fieldOf(confirm)->errorText(), "");

        // Typed in the confirmation, key by key.
        confirm->clear();
        gate->next();
        QCOMPARE(gate->error(), "Passwords do not match");
        confirm->setFocus();
        // Nine of the ten characters are typed: the two still differ and the message stays. The
        // last key completes the match and clears it.
        QTest::keyClicks(confirm, "password-");
        QCOMPARE(gate->error(), "Passwords do not match");
        QTest::keyClick(confirm, '2');
        QCOMPARE(gate->error(), "");
        QVERIFY(!banner->isVisible());

        // Other messages are not touched by it.
        find(gate, "fullName")->clear();
        gate->next();
        QCOMPARE(gate->error(), "Enter your name");
        // Makes the passwords differ and match again. That may clear a mismatch message, but the
        // banner now asks for the name and has to stay.
        find(gate, "password")->setText("password-3");
        find(gate, "password")->setText("password-2");
        QCOMPARE(gate->error(), "Enter your name");
    }

    // An error shown below the fold after Next or Continue is scrolled in.
    void anErrorBelowTheFoldIsScrolledIntoView_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::newRow("sign-up Next") << true;
        QTest::newRow("sign-in Continue") << false;
    }

    void anErrorBelowTheFoldIsScrolledIntoView()
    {
        QFETCH(bool, signUp);
        AuthGate *gate = open();
        QVERIFY(gate);
        // The sign-in form is shorter than the sign-up form, so it needs a lower window for its
        // button to lie below the viewport.
        window->resize(900, signUp ? 600 : 420);
        gate->setMode(signUp);
        settle();
        auto *area = profile->findChild<QScrollArea *>();
        QVERIFY(area && area->widget()->isAncestorOf(gate));
        auto *banner = find<QWidget>(gate, "errorBanner");
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        // Where the banner will show lies below the viewport.
        QVERIFY(find<QWidget>(gate, signUp ? "signUpPrimary" : "continueButton")->mapTo(area->viewport(), QPoint(0, 0)).y() >
                area->viewport()->height());

        if (signUp)
            gate->next();
        else
            gate->submit();
        QVERIFY(banner->isVisible());
        QVERIFY(area->verticalScrollBar()->value() > 0);
        // The banner in the viewport's own coordinates; it has to lie inside as a whole, so a
        // banner that is cut off at the edge fails.
        const QRect shown(banner->mapTo(area->viewport(), QPoint(0, 0)), banner->size());
        QVERIFY2(area->viewport()->rect().contains(shown),
                 qPrintable(QString("banner at %1..%2 in %3").arg(shown.top()).arg(shown.bottom()).arg(area->viewport()->height())));
    }

    // The reset sheet's column lines up with the sign-in form: same width,
    // left edge, fields and full-width primary button; it has a close button.
    void resetSheetLinesUpWithTheForm_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("900x600") << QSize(900, 600);
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    // The form sits in a scrolling page and the sheet in the window, so positions are compared in
    // window coordinates, while sizes can be compared directly.
    void resetSheetLinesUpWithTheForm()
    {
        QFETCH(QSize, size);
        AuthGate *gate = open();
        QVERIFY(gate);
        window->resize(size);
        settle();
        gate->openForgot();
        ForgotSheet *sheet = gate->forgotSheet();
        QVERIFY(sheet);
        settle();
        auto *area = profile->findChild<QScrollArea *>();
        // A scroll bar beside the page narrows it: the column moves by half of it.
        const int slack = area->verticalScrollBar()->isVisible() ? area->verticalScrollBar()->width() / 2 + 1 : 1;
        FormField *login = fieldOf(find(gate, "loginId"));
        auto *cont = find<QWidget>(gate, "continueButton");
        QCOMPARE(sheet->identifierField()->width(), login->width());
        QVERIFY(qAbs(sheet->identifierField()->mapTo(window.get(), QPoint(0, 0)).x() -
                     login->mapTo(window.get(), QPoint(0, 0)).x()) <= slack);
        QCOMPARE(sheet->identifierField()->edit()->height(), login->edit()->height());
        QCOMPARE(sheet->primaryButton()->size(), cont->size());
        QCOMPARE(sheet->primaryButton()->mapTo(window.get(), QPoint(0, 0)).x(),
                 sheet->identifierField()->mapTo(window.get(), QPoint(0, 0)).x());
        // The close button belongs to the surrounding BottomSheet and not to the ForgotSheet
        // inside it.
        BottomSheet *bottom = BottomSheet::of(sheet);
        QVERIFY(bottom->closeButton() && bottom->closeButton()->isVisible());
        QCOMPARE(bottom->closeButton()->accessibleName(), "Close");
        bottom->closeButton()->click();
        QTRY_VERIFY(!gate->forgotSheet());
    }

    // The sheet opens with the search focused, the chosen country marked and
    // in view, and it stays inside a small window.
    void countrySheetFocusesMarksAndFits()
    {
        // Andorra is the last entry of the sample list, which makes it a useful row for the check
        // that the mark is scrolled into view.
        AuthGate *gate = open(meta(false, "AD"));
        QVERIFY(gate);
        window->resize(900, 600);
        QCoreApplication::sendPostedEvents();
        gate->setMode(true);
        find(gate, "fullName")->setText("Ana");
        find(gate, "signupEmail")->setText("ana@example.com");
        find(gate, "password")->setText("password-1");
        find(gate, "confirmPassword")->setText("password-1");
        gate->next();
        QCOMPARE(gate->step(), 1);
        QCOMPARE(gate->countryCode(), std::optional<QString>("AD"));

        gate->openCountryPicker();
        // Runs what is queued on the scheduler and then the posted events, before the focus and
        // the scroll position are read.
        clock->flush();
        QCoreApplication::sendPostedEvents();
        CountrySheet *sheet = gate->countrySheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->currentCode(), "AD");
        QLineEdit *search = sheet->searchField()->edit();
        QCOMPARE(window->focusWidget(), search);

        // The chosen row is told by its dynamic property "current". Exactly one may carry it.
        QList<QAbstractButton *> marked;
        for (QAbstractButton *row : sheet->findChildren<QAbstractButton *>())
            if (row->property("current").toBool())
                marked.append(row);
        QCOMPARE(marked.size(), 1);
        QVERIFY(marked.first()->text().contains("Andorra"));
        auto *scroll = sheet->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The row has to lie inside the list's viewport as a whole, not just exist in the list.
        const QRect rowInView(marked.first()->mapTo(scroll->viewport(), QPoint(0, 0)), marked.first()->size());
        QVERIFY(scroll->viewport()->rect().contains(rowInView));

        BottomSheet *bottom = BottomSheet::of(sheet);
        QVERIFY(bottom);
        const QRect panel(bottom->panel()->mapTo(window.get(), QPoint(0, 0)), bottom->panel()->size());
        QVERIFY2(window->rect().contains(panel), qPrintable(QString("%1,%2 %3x%4").arg(panel.x()).arg(panel.y())
                                                                 .arg(panel.width()).arg(panel.height())));
        // Stricter than the check above: the panel has to leave part of the window's height free.
        QVERIFY(panel.height() < window->height());
        const QRect content(sheet->mapTo(window.get(), QPoint(0, 0)), sheet->size());
        QVERIFY(window->rect().contains(content));

        // Typing filters at once; the mark stays on its row.
        QTest::keyClicks(search, "ger");
        // "ger" leaves Germany alone, so the marked Andorra row is hidden; its pointer is still
        // valid, as the row is kept.
        QCOMPARE(sheet->shownEntries().size(), 1);
        QVERIFY(!marked.first()->isVisible());
    }

    void countrySheetSearchesAndSwitchesTheVariant()
    {
        // SMS is on, but with the United States detected the form starts with the e-mail fields,
        // so a later change to the phone fields must come from the choice of country.
        AuthGate *gate = open(meta(true, "US"));
        QVERIFY(gate);
        QVERIFY(!gate->usePhone());
        gate->setMode(true);
        find(gate, "fullName")->setText("Li");
        find(gate, "signupEmail")->setText("li@example.com");
        find(gate, "password")->setText("password-1");
        find(gate, "confirmPassword")->setText("password-1");
        gate->next();
        QCOMPARE(gate->step(), 1);

        gate->openCountryPicker();
        CountrySheet *sheet = window->findChild<CountrySheet *>();
        QVERIFY(sheet);
        QCOMPARE(gate->countrySheet(), sheet);
        QCOMPARE(sheet->shownEntries().size(), 6);
        // The search is trimmed and ignores case.
        sheet->searchField()->edit()->setText(" dE ");
        QStringList codes;
        for (const JsonMap &e : sheet->shownEntries())
            codes.append(e.value(QStringLiteral("code")).toString());
        QCOMPARE(codes, (QStringList{"DE", "SE"})); // by code (DE) or by name (SweDEn)
        sheet->searchField()->edit()->setText("chi");
        QCOMPARE(sheet->shownEntries().size(), 1);
        // The index counts the entries shown after filtering, so 0 is China here.
        sheet->choose(0);
        clock->flush();
        QCOMPARE(gate->countryCode(), std::optional<QString>("CN"));
        QCOMPARE(gate->countryLabel(), std::optional<QString>("CN-flag China"));
        QVERIFY(gate->usePhone()); // choosing China switches step 1 to the mobile variant
        gate->back();
        QVERIFY(find(gate, "phone")->isVisible());
        QVERIFY(!find(gate, "signupEmail")->isVisible());
    }

    // Goes through both stages of the reset, first as a user name that is refused and then as a
    // phone number that is accepted, down to the final request and the closed sheet.
    void resetSheetByEmailAndByPhone()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        find(gate, "loginId")->setText(" mia ");
        find<BusyButton>(gate, "forgotLink")->click();
        ForgotSheet *sheet = window->findChild<ForgotSheet *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->identifierField()->text(), "mia");
        QCOMPARE(sheet->identifierField()->label(), "Email or username");
        QCOMPARE(sheet->hintText(), "We’ll email a 6-digit code if that address has an account.");
        QVERIFY(sheet->codeField()->isHidden());

        // A user name is no e-mail address: red message, still stage 1.
        sheet->primaryButton()->click();
        QCOMPARE(sheet->message(), "Enter a valid email");
        QVERIFY(!sheet->messageOk());
        QVERIFY(!sheet->codeSent());
        QCOMPARE(server->count("POST", "/api/auth/forgot-password"), 0);

        // Typing a mainland number switches the form while typing.
        sheet->identifierField()->edit()->setText("+86 138 0013 8000");
        QVERIFY(sheet->isPhone());
        QCOMPARE(sheet->identifierField()->label(), "Mobile number");
        QCOMPARE(sheet->identifierField()->icon(), Icons::Phone);
        QCOMPARE(sheet->hintText(), "We’ll text a 6-digit code to that China mobile number.");
        sheet->primaryButton()->click();
        QTRY_VERIFY(sheet->codeSent());
        QCOMPARE(sheet->message(), "If that number is registered, a code is on its way.");
        QVERIFY(sheet->messageOk());
        QVERIFY(!sheet->identifierField()->isEnabled());
        QCOMPARE(server->requests("POST", "/api/auth/sms/send").first().body,
                 "{\"phone\":\"+86 138 0013 8000\",\"purpose\":\"forgot\"}");
        QCOMPARE(sheet->primaryButton()->text(), "Set new password");

        // Stage 2 checks: length first (no request), then the code.
        sheet->codeField()->edit()->setText("123");
        sheet->newPasswordField()->edit()->setText("1234567");
        sheet->primaryButton()->click();
        QCOMPARE(sheet->message(), "Password must be at least 8 characters");
        sheet->newPasswordField()->edit()->setText("12345678");
        sheet->primaryButton()->click();
        QTRY_COMPARE(sheet->message(), "Enter the reset code");
        QCOMPARE(server->count("POST", "/api/auth/sms/reset-password"), 0);
        // Digits only, at most six, as typed.
        sheet->codeField()->edit()->clear();
        // The letter is dropped and the 7 no longer fits, which leaves 123456.
        QTest::keyClicks(sheet->codeField()->edit(), "12a34567");
        QCOMPARE(sheet->codeField()->text(), "123456");

        server->on("POST", "/api/auth/sms/reset-password", FakeResponse::json(QJsonObject{{"ok", true}}));
        // The sheet closes after the reply and may be deleted then, so it is followed through a
        // guarded pointer.
        QPointer<ForgotSheet> guard(sheet);
        sheet->primaryButton()->click();
        QTRY_VERIFY(!Navigator::stillShown(guard));
        QTRY_COMPARE(snack(), "Password updated. Sign in with the new password.");
        QCOMPARE(server->requests("POST", "/api/auth/sms/reset-password").first().body,
                 "{\"phone\":\"+86 138 0013 8000\",\"code\":\"123456\",\"password\":\"12345678\"}");
        // Setting a new password does not sign in, and the form behind the sheet keeps the entry
        // as typed, with its spaces.
        QVERIFY(!auth->signedIn());
        QCOMPARE(find(gate, "loginId")->text(), " mia ");
    }

    void resetSheetFromTheMobileVariant()
    {
        AuthGate *gate = open(meta(true, "CN"));
        QVERIFY(gate);
        QVERIFY(gate->usePhone());
        // In the phone variant the sheet is filled from the phone field, trimmed, and opens as a
        // phone reset straight away.
        find(gate, "phone")->setText(" 13800138000 ");
        gate->openForgot();
        ForgotSheet *sheet = window->findChild<ForgotSheet *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->identifierField()->text(), "13800138000");
        QVERIFY(sheet->isPhone());
        QCOMPARE(sheet->identifierField()->edit()->inputMethodHints(), Qt::ImhDialableCharactersOnly);
        sheet->primaryButton()->click();
        QTRY_VERIFY(sheet->codeSent());
        QCOMPARE(server->requests("POST", "/api/auth/sms/send").first().json().toObject().value("purpose").toString(), "forgot");
    }
    // A new language and palette while signing up: the same form, on the same
    // step, with what was typed, the error shown (now in the new language)
    // and the open country sheet with its search; texts and colours new.
    void restyleKeepsTheSignUpStepAndTheCountrySheet()
    {
        AuthGate *gate = open(meta(false, "XX")); // no country to preselect
        QVERIFY(gate);
        gate->setMode(true);
        find(gate, "fullName")->setText("Ana Lima");
        find(gate, "signupEmail")->setText("ana@lima.io");
        find(gate, "password")->setText("password-1");
        find(gate, "confirmPassword")->setText("password-1");
        gate->next();
        QCOMPARE(gate->step(), 1);
        // Called with no country chosen, to have an error on show when the language changes.
        gate->next();
        QCOMPARE(gate->error(), "Please select your country");
        gate->openCountryPicker();
        QPointer<CountrySheet> sheet = gate->countrySheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->title(), "Country");
        sheet->searchField()->edit()->setText("ger");
        // Guarded, so that a field rebuilt by the change of language shows up as a null pointer,
        // even if the new one had the same text.
        QPointer<QLineEdit> nameEdit = find(gate, "fullName");
        // A copy of the old colour, taken before the palette is bound anew.
        const QColor brightMuted = ClmColors::muted;

        QVERIFY(restyle("fr", "winter"));
        QCOMPARE(profile->gate(), gate);
        QVERIFY(nameEdit);
        QCOMPARE(nameEdit->text(), "Ana Lima");
        QCOMPARE(find(gate, "password")->text(), "password-1");
        QCOMPARE(gate->step(), 1);
        QVERIFY(find<QAbstractButton>(gate, "countryTile")->isVisible());
        QCOMPARE(gate->error(), textIn("fr", "auth.pick_country"));
        QCOMPARE(find<QLabel>(gate, "errorText")->text(), textIn("fr", "auth.pick_country"));
        QVERIFY(Navigator::stillShown(sheet));
        QCOMPARE(gate->countrySheet(), sheet.data());
        QCOMPARE(sheet->title(), textIn("fr", "auth.country"));
        QCOMPARE(sheet->searchField()->edit()->placeholderText(), textIn("fr", "auth.search_country"));
        QCOMPARE(sheet->searchField()->text(), "ger");
        // The filter still applies after the restyle: the search text is not merely put back into
        // the field.
        QCOMPARE(sheet->shownEntries().size(), 1);
        QCOMPARE(find<QLabel>(gate, "heroTitle")->text(), textIn("fr", "profile.create_account"));
        QCOMPARE(find<BusyButton>(gate, "signUpPrimary")->text(), textIn("fr", "common.next"));
        QCOMPARE(find<BusyButton>(gate, "backButton")->text(), textIn("fr", "common.back"));
        // Makes sure that the French text differs from the English one; if it did not, the
        // comparison of the button above would prove nothing.
        QVERIFY(textIn("fr", "common.next") != "Next");
        // In the new palette's colours.
        QVERIFY(ClmColors::muted != brightMuted);
        QCOMPARE(find<QLabel>(gate, "passwordHint")->palette().color(QPalette::WindowText), ClmColors::muted);
        QCOMPARE(nameEdit->palette().color(QPalette::Text), ClmColors::fg);

        // The sheet still answers, and the form goes on from where it was.
        sheet->choose(0);
        clock->flush();
        QCOMPARE(gate->countryCode(), std::optional<QString>("DE"));
        gate->next();
        QCOMPARE(gate->step(), 2);
        QCOMPARE(find<QLabel>(gate, "reviewLine")->text(), "Ana Lima · ana@lima.io");
        QCOMPARE(find<BusyButton>(gate, "signUpPrimary")->text(), textIn("fr", "profile.create_account"));
    }

    // The SMS countdown goes on through a change of language: it is not
    // started again, no code can be asked for before it ends, and the
    // numbers typed stay.
    void restyleKeepsTheRunningCountdown()
    {
        AuthGate *gate = open(meta(true, "cn"));
        QVERIFY(gate);
        QVERIFY(gate->usePhone());
        auto *send = find<BusyButton>(gate, "sendSms");
        find(gate, "phone")->setText("13800138000");
        send->click();
        QTRY_COMPARE(gate->smsCooldown(), 60);
        // 15 of the 60 seconds pass before the language changes, so a count started again would
        // show 60 and not 45.
        clock->advance(15000);
        QCOMPARE(send->text(), "45s");
        find(gate, "smsCode")->setText("1234");
        // hasFocus() is true only inside the active window, so the window is made active before
        // the focus is set and checked.
        QApplication::setActiveWindow(window.get());
        find(gate, "smsCode")->setFocus();
        QVERIFY(find(gate, "smsCode")->hasFocus());

        QVERIFY(restyle("zh", "winter"));
        QVERIFY(find(gate, "smsCode")->hasFocus());
        QCOMPARE(profile->gate(), gate);
        QCOMPARE(gate->smsCooldown(), 45);
        QCOMPARE(send->text(), "45s");
        QVERIFY(!send->isEnabled());
        // Asks both ways, by the method and by the disabled button. The single request counted at
        // the end shows that neither got through.
        gate->requestSms();
        send->click();
        QCOMPARE(find(gate, "phone")->text(), "13800138000");
        QCOMPARE(find(gate, "smsCode")->text(), "1234");
        QCOMPARE(find<BusyButton>(gate, "continueButton")->text(), textIn("zh", "common.continue"));
        QCOMPARE(find<QLabel>(gate, "heroTitle")->text(), textIn("zh", "auth.signin"));

        clock->advance(1000);
        QCOMPARE(send->text(), "44s");
        // With 1 s gone since the switch, 44 remain; the count ends exactly there and the button
        // offers a new code in the new language.
        clock->advance(44000);
        QCOMPARE(gate->smsCooldown(), 0);
        QCOMPARE(send->text(), textIn("zh", "auth.send_sms"));
        QVERIFY(send->isEnabled());
        QCOMPARE(server->count("POST", "/api/auth/sms/send"), 1);

        // A second switch with no count running starts none.
        QVERIFY(restyle("en", "bright"));
        QCOMPARE(gate->smsCooldown(), 0);
        // Besides the countdown this also rules out a request still waiting for its time-out.
        QCOMPARE(pendingTimers(), 0);
        QCOMPARE(send->text(), "Send code");
    }

    // The reset sheet stays open through a change of language, with its
    // stage, what was typed and its message, told in the new language.
    void restyleKeepsTheResetSheet()
    {
        AuthGate *gate = open();
        QVERIFY(gate);
        // An e-mail address goes to forgot-password and not to the SMS path, and serve() has no
        // answer for it.
        server->on("POST", "/api/auth/forgot-password", FakeResponse::json(QJsonObject{{"ok", true}}));
        find(gate, "loginId")->setText("mia@example.com");
        gate->openForgot();
        QPointer<ForgotSheet> sheet = gate->forgotSheet();
        QVERIFY(sheet);
        sheet->primaryButton()->click();
        QTRY_VERIFY(sheet->codeSent());
        QCOMPARE(sheet->message(), textIn("en", "auth.reset_sent"));
        sheet->codeField()->edit()->setText("123");

        QVERIFY(restyle("es", "winter"));
        QVERIFY(Navigator::stillShown(sheet));
        QCOMPARE(gate->forgotSheet(), sheet.data());
        QVERIFY(sheet->codeSent());
        QCOMPARE(sheet->title(), textIn("es", "auth.forgot_title"));
        // The message was set before the change, so the sheet has to tell it anew in Spanish and
        // not just keep the old text.
        QCOMPARE(sheet->message(), textIn("es", "auth.reset_sent"));
        QVERIFY(sheet->messageOk());
        QCOMPARE(sheet->primaryButton()->text(), textIn("es", "auth.reset_submit"));
        QCOMPARE(sheet->identifierField()->text(), "mia@example.com");
        QCOMPARE(sheet->codeField()->text(), "123");
        QCOMPARE(find(gate, "loginId")->text(), "mia@example.com");
        QCOMPARE(find<BusyButton>(gate, "forgotLink")->text(), textIn("es", "auth.forgot"));
        QCOMPARE(BottomSheet::of(sheet)->closeButton()->accessibleName(), textIn("es", "common.close"));
        // Its own check speaks the language shown now.
        sheet->newPasswordField()->edit()->setText("short");
        sheet->primaryButton()->click();
        QCOMPARE(sheet->message(), textIn("es", "auth.password_short"));
        QVERIFY(restyle("en", "bright"));
        QCOMPARE(sheet->message(), "Password must be at least 8 characters");
    }
};

// Runs each private slot as a case, with init() before and cleanup() after it, and the _data slots
// as the source of their rows.
QTEST_MAIN(AuthGateTest)
#include "test_auth_gate.moc"
