/*
 * Drives AuthState against a local fake HTTP server and checks both ends of a call: the request
 * that goes out, and the token, preferences and notifications it leaves behind. init() gives each
 * test its own environment, server and client, and a test then builds the AuthState objects it
 * needs on that client. The token sits in the client, so several AuthState objects in one test
 * share one sign-in. Two static tables feed the data-driven tests by index, and run() turns a
 * coroutine into an outcome whose stored exception failure() makes into text. The secure store and
 * the current scope are set through static calls, so a test that swaps one in has to put it back.
 */
#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "platform/keychain_secure_store.h"
#include "scripted_secure_store.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/theme_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using AuthCall = std::function<QCoro::Task<>(AuthState *)>;

// One row of the operations table: the call, then either the fixed message it
// fails with before any request, or the request it sends.
struct OperationCase {
    // Becomes the tag of the data row, so it is what a failing run prints and what selects the row
    // on the command line.
    const char *name;
    // Takes the AuthState as an argument because the table is built once, while each row runs on a
    // new object.
    AuthCall call;
    QString message; // empty: the call sends `method path` with `body`
    QString method;
    QString path;
    // Compared byte for byte with what the server received, so key order and spacing matter as
    // well as the values. Rows with a message leave it empty.
    QByteArray body;
};

// Returns a reference to a table that is built on the first call and then kept. operations_data()
// stores positions in it and operations() looks them up again, so the order must not change
// between the two.
const QList<OperationCase> &operationCases()
{
    static const QList<OperationCase> cases = {
        {"login trims and lower-cases the identifier",
         [](AuthState *a) { return a->login("  Mia@Example.COM ", "pw secret", "fr"); }, {}, "POST", "/api/auth/login",
         "{\"username\":\"mia@example.com\",\"password\":\"pw secret\",\"client\":\"macos\",\"locale\":\"fr\"}"},
        {"login sends a one-space password as typed", [](AuthState *a) { return a->login("mia", " ", "en"); }, {}, "POST",
         "/api/auth/login", "{\"username\":\"mia\",\"password\":\" \",\"client\":\"macos\",\"locale\":\"en\"}"},
        {"login without identifier", [](AuthState *a) { return a->login("   ", "pw", "en"); }, "Enter your email or username"},
        {"login without password", [](AuthState *a) { return a->login("mia", "", "en"); }, "Enter your password"},
        {"sms login with name and country",
         [](AuthState *a) { return a->loginWithSms(" 138 0013 8000 ", " 123456 ", QString(" cn "), "zh", QString(" Li ")); },
         {}, "POST", "/api/auth/sms/login",
         "{\"phone\":\"138 0013 8000\",\"code\":\"123456\",\"terms_accepted\":true,\"client\":\"macos\",\"locale\":\"zh\",\"display_name\":\"Li\",\"country\":\"CN\"}"},
        {"sms login leaves out blank name and country",
         [](AuthState *a) { return a->loginWithSms("13800138000", "1234", QString("  "), "en", QString(" ")); }, {}, "POST",
         "/api/auth/sms/login", "{\"phone\":\"13800138000\",\"code\":\"1234\",\"terms_accepted\":true,\"client\":\"macos\",\"locale\":\"en\"}"},
        {"register with eight characters",
         [](AuthState *a) {
             // The arguments run country, name, e-mail, locale, password, genres, user name, which
             // is not the order of the keys in the body. Most are plain strings, so a swapped pair
             // would compile and show up just in the body comparison. The password here has
             // exactly eight characters, the shortest length accepted.
             return a->registerAccount(" us ", " Mia Rose ", " Mia@X.io ", "en", "12345678", {"pop", "jazz"}, QString(" mia_r "));
         },
         {}, "POST", "/api/auth/register",
         "{\"email\":\"mia@x.io\",\"display_name\":\"Mia Rose\",\"password\":\"12345678\",\"country\":\"US\",\"preferred_genres\":[\"pop\",\"jazz\"],\"terms_accepted\":true,\"client\":\"macos\",\"locale\":\"en\",\"username\":\"mia_r\"}"},
        {"register leaves out a blank user name",
         [](AuthState *a) { return a->registerAccount("de", "Ana", "ana@x.de", "es", "password", {}, QString("  ")); }, {},
         "POST", "/api/auth/register",
         "{\"email\":\"ana@x.de\",\"display_name\":\"Ana\",\"password\":\"password\",\"country\":\"DE\",\"preferred_genres\":[],\"terms_accepted\":true,\"client\":\"macos\",\"locale\":\"es\"}"},
        {"register without name", [](AuthState *a) { return a->registerAccount("US", "  ", "a@b.co", "en", "12345678", {}); },
         "Enter your name"},
        {"register with a bad e-mail",
         [](AuthState *a) { return a->registerAccount("US", "Ana", "a@b", "en", "12345678", {}); }, "Enter a valid email"},
        {"register with seven characters",
         [](AuthState *a) { return a->registerAccount("US", "Ana", "a@b.co", "en", "1234567", {}); },
         "Password must be at least 8 characters"},
        {"register with a one-letter country",
         [](AuthState *a) { return a->registerAccount(" u ", "Ana", "a@b.co", "en", "12345678", {}); },
         "Please select your country"},
        {"sms register",
         [](AuthState *a) { return a->registerWithSms(" 4321 ", "cn", " Li Wei ", "zh", " 13800138000 ", {"rock"}); }, {},
         "POST", "/api/auth/sms/register",
         "{\"phone\":\"13800138000\",\"code\":\"4321\",\"display_name\":\"Li Wei\",\"country\":\"CN\",\"preferred_genres\":[\"rock\"],\"terms_accepted\":true,\"client\":\"macos\",\"locale\":\"zh\"}"},
        {"sms register without name", [](AuthState *a) { return a->registerWithSms("1234", "CN", " ", "zh", "13800138000", {}); },
         "Enter your name"},
        {"send sms", [](AuthState *a) { return a->sendSms(" +86 138 0013 8000 ", "forgot"); }, {}, "POST",
         "/api/auth/sms/send", "{\"phone\":\"+86 138 0013 8000\",\"purpose\":\"forgot\"}"},
        {"forgot password", [](AuthState *a) { return a->forgotPassword(" Mia@X.io "); }, {}, "POST",
         "/api/auth/forgot-password", "{\"email\":\"mia@x.io\"}"},
        {"forgot password with a user name", [](AuthState *a) { return a->forgotPassword("mia"); }, "Enter a valid email"},
        {"reset password", [](AuthState *a) { return a->resetPassword(" 123456 ", "MIA@x.io", "new pass 1"); }, {}, "POST",
         "/api/auth/reset-password", "{\"email\":\"mia@x.io\",\"code\":\"123456\",\"password\":\"new pass 1\"}"},
        {"reset password with a bad e-mail", [](AuthState *a) { return a->resetPassword("123456", "mia", "12345678"); },
         "Enter a valid email"},
        {"reset password with a short code", [](AuthState *a) { return a->resetPassword(" 123 ", "m@x.io", "12345678"); },
         "Enter the reset code"},
        {"reset password with seven characters", [](AuthState *a) { return a->resetPassword("1234", "m@x.io", "1234567"); },
         "Password must be at least 8 characters"},
        {"sms reset", [](AuthState *a) { return a->resetPasswordSms(" 9876 ", "abcdefgh", " 13800138000 "); }, {}, "POST",
         "/api/auth/sms/reset-password", "{\"phone\":\"13800138000\",\"code\":\"9876\",\"password\":\"abcdefgh\"}"},
        {"sms reset with a bad number", [](AuthState *a) { return a->resetPasswordSms("9876", "abcdefgh", "1380013800"); },
         "Enter a valid mobile number"},
        {"sms reset with a short code", [](AuthState *a) { return a->resetPasswordSms("987", "abcdefgh", "13800138000"); },
         "Enter the reset code"},
        {"sms reset with seven characters", [](AuthState *a) { return a->resetPasswordSms("9876", "abcdefg", "13800138000"); },
         "Password must be at least 8 characters"},
        {"change password by code",
         [](AuthState *a) { return a->changePassword(QString(" 4455 "), QString("  "), "new password"); }, {}, "POST",
         "/api/auth/change-password", "{\"new_password\":\"new password\",\"code\":\"4455\"}"},
        {"change password by current password",
         [](AuthState *a) { return a->changePassword(std::nullopt, QString(" old pw "), "new password"); }, {}, "POST",
         "/api/auth/change-password", "{\"new_password\":\"new password\",\"current_password\":\"old pw\"}"},
        {"change password checks the length first",
         [](AuthState *a) { return a->changePassword(QString(" "), QString(" "), "1234567"); },
         "Password must be at least 8 characters"},
        {"change password without code or current password",
         [](AuthState *a) { return a->changePassword(QString("  "), QString("   "), "12345678"); },
         "Enter the SMS code or your current password"},
        {"send sms to self", [](AuthState *a) { return [](AuthState *a) -> QCoro::Task<> { co_await a->sendSmsSelf(); }(a); },
         {}, "POST", "/api/auth/sms/send-self", "{}"},
        {"delete account", [](AuthState *a) { return a->deleteAccount(" pw "); }, {}, "DELETE", "/api/auth/account",
         "{\"password\":\" pw \"}"},
        {"delete account without password", [](AuthState *a) { return a->deleteAccount(""); },
         "Enter your password to continue"},
    };
    return cases;
}

// The account that the fake server reports. Its language "fr" and region "cn" differ from the
// starting region "intl" and from the saved languages "ja" and "ko" used below, so a test can tell
// a loaded value from a default or a saved one.
QJsonObject profile(const QString &username = "mia")
{
    return QJsonObject{{"username", username}, {"display_name", "Mia Rose"}, {"country", "US"},
                       {"phone", "13800138000"}, {"lyrics_display_lang", "fr"}, {"share_region", "cn"}};
}

// Runs a coroutine to its end from ordinary test code. An exception thrown by the task does not
// leave this function: it arrives in the outcome's error, which callers compare or check. The
// limit on the wait keeps a stuck request from hanging the whole run, and `finished` tells whether
// the task ended in time.
template<typename T>
TaskOutcome<T> run(QCoro::Task<T> task)
{
    // QCoro tasks can be moved but not copied, so the runner takes the task over. The outcome is
    // returned by value because the runner ends with this function.
    TaskRunner<T> runner(std::move(task));
    runner.wait(10000);
    return runner.outcome();
}

// Gives an empty string when there is no error, so it can be used inside a QVERIFY2 message as
// well as in a comparison. Comparing it with an expected message therefore also fails if the call
// went through without an error.
QString failure(const std::exception_ptr &error) { return error ? formatApiError(error) : QString(); }

// Every way of signing in, each answered with a usable token (registration
// directly or through its fallback sign-in).
struct SignInCase {
    const char *name;
    AuthCall call;
    // The test gives just this path a token. The other POST requests get the fallback reply
    // {"ok":true}, and that is what sends a registration on to its sign-in.
    const char *path; // the request that brings the token
    // Uses "access_token" in some rows and "token" in others, since both are accepted. The value
    // is "tok" in every row, so one check after the call serves them all.
    QJsonObject reply;
};

// Both registration calls appear twice with identical arguments, and the rows differ just in
// `path`. With the register path the token comes at once. With the login path the register request
// is answered {"ok":true}, which has no token, so a second request must fetch it.
const QList<SignInCase> &signInCases()
{
    static const QList<SignInCase> cases = {
        {"password", [](AuthState *a) { return a->login("mia", "pw secret", "en"); }, "/api/auth/login",
         QJsonObject{{"access_token", "tok"}}},
        {"sms code", [](AuthState *a) { return a->loginWithSms("13800138000", "1234", std::nullopt, "zh"); },
         "/api/auth/sms/login", QJsonObject{{"access_token", "tok"}}},
        {"registration", [](AuthState *a) { return a->registerAccount("US", "Mia", "mia@x.io", "en", "password1", {}); },
         "/api/auth/register", QJsonObject{{"access_token", "tok"}}},
        {"registration, then sign-in",
         [](AuthState *a) { return a->registerAccount("US", "Mia", "mia@x.io", "en", "password1", {}); },
         "/api/auth/login", QJsonObject{{"access_token", "tok"}}},
        {"sms registration", [](AuthState *a) { return a->registerWithSms("1234", "CN", "Li", "zh", "13800138000", {}); },
         "/api/auth/sms/register", QJsonObject{{"token", "tok"}}},
        {"sms registration, then sms sign-in",
         [](AuthState *a) { return a->registerWithSms("1234", "CN", "Li", "zh", "13800138000", {}); },
         "/api/auth/sms/login", QJsonObject{{"token", "tok"}}},
    };
    return cases;
}

// Collects everything the app logs during a test.
QStringList *g_log = nullptr;
// Qt takes a plain function pointer as message handler, so the list to fill cannot be captured and
// is reached through g_log. While that pointer is null, messages are dropped.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_log)
        g_log->append(message);
}
} // namespace

// Lets Qt's meta-type system hold a std::exception_ptr, for example in a QVariant. The macro has
// to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(std::exception_ptr)

class AuthTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Created before the client, which needs its base URL, and destroyed after it.
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;

    // Sets up a server on which sign-ins succeed. The password and SMS routes hand out different
    // tokens, so a test can see which one was used.
    void serveSignIn()
    {
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-login"}}));
        server->on("POST", "/api/auth/sms/login", FakeResponse::json(QJsonObject{{"access_token", "tok-sms"}}));
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        // Answers whatever has no route of its own. The reply holds no token, so a registration
        // made against this setup goes on to a sign-in request.
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"ok", true}}); });
    }

private Q_SLOTS:
    // Qt Test calls this before each test function, and again for each data row, so no token,
    // preference or request log carries over. If the check on start() fails, the test function
    // itself is not run.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
    }

    // Takes things down in the reverse order of init(): the client goes before the server it talks
    // to, and the environment goes last. Qt Test calls it after a failed check too.
    void cleanup()
    {
        api.reset();
        server.reset();
        env.reset();
    }

    // The rows carry an index and not the case itself, because a test column needs a type known to
    // Qt's meta-type system, and int already is one.
    void operations_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < operationCases().size(); ++i)
            QTest::newRow(operationCases().at(i).name) << i;
    }

    // Each operation checks its input before any request, with a fixed
    // English message, or sends exactly this body (keys in this order).
    void operations()
    {
        QFETCH(int, index);
        const OperationCase &c = operationCases().at(index);
        // The routes are set for the failing rows too. A request that slipped out would be
        // answered and logged, so the count of zero below really shows that the input check came
        // first.
        serveSignIn();
        api->setToken(QString("tok-old")); // the account operations that need one
        AuthState auth(api.get());
        const auto outcome = run(c.call(&auth));
        QVERIFY(outcome.finished);
        // An empty message marks a row that must send a request. With a message the call has to
        // fail with exactly that text.
        if (!c.message.isEmpty()) {
            QVERIFY(outcome.error);
            QCOMPARE(failure(outcome.error), c.message);
            QCOMPARE(server->requests().size(), 0);
            return;
        }
        // Covers the whole operation and not just its first request: a login row, for instance,
        // also has to get through the profile fetch that follows.
        QVERIFY2(!outcome.error, qPrintable(failure(outcome.error)));
        QVERIFY(!server->requests().isEmpty());
        // Later requests are left out on purpose. A login is followed by the profile fetch, and a
        // registration that gets {"ok":true} is followed by a sign-in, so the total differs from
        // row to row.
        const RecordedRequest first = server->requests().first();
        QCOMPARE(first.method, c.method);
        QCOMPARE(first.path, c.path);
        QCOMPARE(first.body, c.body);
        QCOMPARE(first.header("Content-Type"), "application/json");
    }

    // Each text is put to both checks, so a row also shows that a phone number does not pass as an
    // e-mail address, and the other way round.
    void textTests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("email");
        QTest::addColumn<bool>("cnPhone");
        QTest::newRow("e-mail") << "mia@example.com" << true << false;
        QTest::newRow("short parts") << "a@b.c" << true << false;
        QTest::newRow("no dot after @") << "mia@example" << false << false;
        QTest::newRow("dot at the end") << "mia@example." << false << false;
        // There is a dot after the @, but nothing between the two, so a test for a dot alone would
        // not be enough.
        QTest::newRow("dot right after @") << "mia@.com" << false << false;
        QTest::newRow("space") << "mia rose@example.com" << false << false;
        QTest::newRow("two @") << "mia@rose@example.com" << false << false;
        QTest::newRow("11 digits") << "13800138000" << false << true;
        QTest::newRow("spaces and dashes") << "138-0013 8000" << false << true;
        QTest::newRow("+86") << "+86 138 0013 8000" << false << true;
        // Thirteen digits: without the leading 86 the eleven digits 13800138000 remain, which is a
        // full number. The plus sign is not needed for the prefix to count.
        QTest::newRow("86 then 11 digits") << "8613800138000" << false << true;
        // Without the leading 86 just ten digits remain, 1380013800, one too few. Taken whole, the
        // twelve digits are too many.
        QTest::newRow("12 digits from 86") << "861380013800" << false << false;
        QTest::newRow("10 digits") << "1380013800" << false << false;
        QTest::newRow("starts with 2") << "23800138000" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void textTests()
    {
        QFETCH(QString, text);
        QFETCH(bool, email);
        QFETCH(bool, cnPhone);
        QCOMPARE(AuthState::looksEmail(text), email);
        QCOMPARE(AuthState::looksCnPhone(text), cnPhone);
    }

    // Follows one account through sign-in and sign-out and checks each place where its data is
    // held: the client, the secure store, the preferences and the AuthState itself.
    void signInStoresTheTokenAndLoadsTheAccount()
    {
        serveSignIn();
        AuthState auth(api.get());
        // Attached before the login so that every notification is counted. The count goes on
        // through the sign-out further down.
        QSignalSpy changed(&auth, &Observable::changed);
        const auto outcome = run(auth.login("Mia", "secret pw", "en"));
        QVERIFY(!outcome.error);
        QCOMPARE(api->token(), std::optional<QString>("tok-login"));
        QVERIFY(auth.signedIn());
        // The token must be in the secure store and, by the next check, must not be in the
        // preferences as well.
        QCOMPARE(env->secureStore().contains("clm_token"), true);
        QVERIFY(!env->preferences().contains("clm_token"));
        QCOMPARE(auth.username(), std::optional<QString>("mia"));
        QCOMPARE(auth.displayName(), std::optional<QString>("Mia Rose"));
        QCOMPARE(auth.phone(), std::optional<QString>("13800138000"));
        // Follows from the phone number in the profile, which looksCnPhone() accepts as eleven
        // digits starting with 1.
        QVERIFY(auth.hasChinaPhone());
        QCOMPARE(auth.lyricsDisplayLang(), std::optional<QString>("fr"));
        QCOMPARE(auth.shareRegion(), "cn");
        QVERIFY(auth.isChinaShare());
        // Language and region from the profile are written to the preferences too, so they are
        // there for a later start that has no profile to read.
        QCOMPARE(env->preferences().getString("clm_lyrics_lang", ""), "fr");
        QCOMPARE(env->preferences().getString("clm_share_region", ""), "cn");
        // Token, profile and preferences all changed, yet listeners hear of it once, when
        // everything is in place.
        QCOMPARE(changed.count(), 1);
        // Shows the order inside login(): the new token has to be in the client before the profile
        // is requested, or this header would be missing or old.
        QCOMPARE(server->requests("GET", "/api/auth/me").first().header("Authorization"), "Bearer tok-login");

        // Sign-out clears the account but keeps the two preferences; no request.
        server->clearLog();
        QVERIFY(!run(auth.logout()).error);
        QVERIFY(!api->token());
        QVERIFY(!auth.username() && !auth.displayName() && !auth.phone());
        QVERIFY(!env->secureStore().contains("clm_token"));
        QCOMPARE(auth.lyricsDisplayLang(), std::optional<QString>("fr"));
        QCOMPARE(auth.shareRegion(), "cn");
        // One notification from the login and one from the sign-out.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(server->requests().size(), 0);
    }

    void tokenReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("token"); // empty: none usable
        QTest::newRow("access_token") << QByteArray("{\"access_token\":\"a1\",\"token\":\"t1\"}") << "a1";
        // Null counts as absent, so the second key is used.
        QTest::newRow("null access_token") << QByteArray("{\"access_token\":null,\"token\":\"t1\"}") << "t1";
        QTest::newRow("token only") << QByteArray("{\"token\":\"t1\"}") << "t1";
        QTest::newRow("empty") << QByteArray("{\"access_token\":\"\"}") << "";
        // A number counts as present but not usable. Unlike null, it does not let "token" step in,
        // so "t1" is ignored and the reply has no token.
        QTest::newRow("not text") << QByteArray("{\"access_token\":42,\"token\":\"t1\"}") << "";
        // Valid JSON, but an array. It has to end in the same "no access token" failure as an
        // empty token.
        QTest::newRow("no object") << QByteArray("[]") << "";
    }

    // Sign-in takes "access_token", else "token"; registration without a
    // usable token falls back to a sign-in with the same credentials.
    void tokenReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, token);
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        // Sent as raw text so that the bytes of the row arrive unchanged, including the reply that
        // is not an object.
        server->on("POST", "/api/auth/login", FakeResponse::text(reply, 200, "application/json"));
        AuthState auth(api.get());
        const auto login = run(auth.login("mia", "pw", "en"));
        if (token.isEmpty()) {
            // The request itself succeeded, so the message comes from AuthState and not from the
            // server. Nothing unusable may be left behind as a token.
            QCOMPARE(failure(login.error), "Login succeeded but no access token was returned");
            QVERIFY(!auth.signedIn());
        } else {
            QVERIFY(!login.error);
            QCOMPARE(api->token(), std::optional<QString>(token));
        }

        // Registration: the reply decides whether a sign-in follows.
        AuthState other(api.get());
        // Both AuthState objects use the same client. Without this reset the token from the first
        // half would still be there, and the check after the registration could pass on it.
        api->setToken(std::nullopt);
        // Drops the login request of the first half, because the checks below count the login
        // requests and read the first one.
        server->clearLog();
        server->on("POST", "/api/auth/register", FakeResponse::text(reply, 200, "application/json"));
        // Replaces the earlier login route. The token "from-login" appears in none of the rows, so
        // it proves that the fallback ran.
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "from-login"}}));
        const auto reg = run(other.registerAccount("US", "Mia", " MIA@X.io ", "en", "password1", {}));
        QVERIFY(!reg.error);
        if (token.isEmpty()) {
            QCOMPARE(api->token(), std::optional<QString>("from-login"));
            QCOMPARE(server->requests("POST", "/api/auth/login").first().body,
                     "{\"username\":\"mia@x.io\",\"password\":\"password1\",\"client\":\"macos\",\"locale\":\"en\"}");
        } else {
            QCOMPARE(api->token(), std::optional<QString>(token));
            QCOMPARE(server->count("POST", "/api/auth/login"), 0);
        }
    }

    // The register reply has no token, so a second request has to bring it. That request uses the
    // same phone and code again, and passes on the trimmed name and the upper-cased country.
    void smsRegistrationFallsBackToSmsSignIn()
    {
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        server->on("POST", "/api/auth/sms/register", FakeResponse::json(QJsonObject{{"ok", true}}));
        server->on("POST", "/api/auth/sms/login", FakeResponse::json(QJsonObject{{"token", "sms-tok"}}));
        AuthState auth(api.get());
        QVERIFY(!run(auth.registerWithSms("1234", "cn", " Li ", "zh", "13800138000", {})).error);
        QCOMPARE(api->token(), std::optional<QString>("sms-tok"));
        QCOMPARE(server->requests("POST", "/api/auth/sms/login").first().body,
                 "{\"phone\":\"13800138000\",\"code\":\"1234\",\"terms_accepted\":true,\"client\":\"macos\",\"locale\":\"zh\",\"display_name\":\"Li\",\"country\":\"CN\"}");
    }

    // The token is held and kept even when the profile fetch after sign-in
    // fails; the caller gets the failure and the screens are told.
    void signInWhoseProfileFetchFails()
    {
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-1"}}));
        server->on("GET", "/api/auth/me", FakeResponse::json(QJsonObject{{"detail", "Profile unavailable"}}, 500));
        AuthState auth(api.get());
        QSignalSpy changed(&auth, &Observable::changed);
        const auto outcome = run(auth.login("mia", "pw", "en"));
        // The text is taken from "detail" in the body of the 500 reply, not from a general message
        // for the status.
        QCOMPARE(failure(outcome.error), "Profile unavailable");
        QVERIFY(auth.signedIn());
        QVERIFY(env->secureStore().contains("clm_token"));
        QCOMPARE(changed.count(), 1);
    }

    // In these rows the region is asked for exactly when no token is left. A refusal with 401 or
    // 403 ends the session, while a 500 or a missing connection says nothing about the token, so
    // it stays.
    void bootstrap_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("meStatus"); // 0: backend unreachable
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("asksRegion");
        QTest::newRow("no token") << false << 200 << false << true;
        QTest::newRow("token, profile ok") << true << 200 << true << false;
        QTest::newRow("token rejected (401)") << true << 401 << false << true;
        QTest::newRow("token refused (403)") << true << 403 << false << true;
        QTest::newRow("token, server error") << true << 500 << true << false;
        QTest::newRow("token, backend unreachable") << true << 0 << true << false;
    }

    void bootstrap()
    {
        QFETCH(bool, stored);
        QFETCH(int, meStatus);
        QFETCH(bool, signedIn);
        QFETCH(bool, asksRegion);
        if (stored)
            QVERIFY(!run(env->secureStore().write("clm_token", "saved-tok")).error);
        // Differs from the "fr" in the profile, so the end value shows whether the profile was
        // applied or the saved setting was kept.
        env->preferences().setString("clm_lyrics_lang", "ja");
        server->on("GET", "/api/auth/me", meStatus == 200 ? FakeResponse::json(profile()) : FakeResponse::empty(meStatus));
        server->on("GET", "/api/auth/region", FakeResponse::json(QJsonObject{{"share_pack", "cn"}}));
        // Aimed at a different local port than the fake server, so the requests of the row with
        // status 0 do not reach `server`.
        ApiClient offline("http://127.0.0.1:9");
        ApiClient *client = meStatus == 0 ? &offline : api.get();

        AuthState auth(client);
        // Constructing an AuthState reads no settings: "ja" is already saved, but the language is
        // still unset and the region is the default until bootstrap() runs.
        QCOMPARE(auth.shareRegion(), "intl");
        QVERIFY(!auth.lyricsDisplayLang());
        QSignalSpy changed(&auth, &Observable::changed);
        const auto outcome = run(auth.bootstrap());
        // A missing, refused or unverifiable token is a normal start, so bootstrap() ends without
        // an error in each row.
        QVERIFY(outcome.finished && !outcome.error);
        // Listeners are told once whatever the result, including the rows where nobody is signed
        // in.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(auth.signedIn(), signedIn);
        // A refused token is removed from the secure store as well, so the next start does not try
        // it again.
        QCOMPARE(env->secureStore().contains("clm_token"), signedIn);
        if (signedIn)
            QCOMPARE(client->token(), std::optional<QString>("saved-tok"));
        QCOMPARE(server->count("GET", "/api/auth/region"), asksRegion ? 1 : 0);
        if (meStatus == 200 && stored) {
            QCOMPARE(auth.displayName(), std::optional<QString>("Mia Rose"));
            QCOMPARE(auth.lyricsDisplayLang(), std::optional<QString>("fr"));
            QCOMPARE(auth.shareRegion(), "cn");
        } else {
            QVERIFY(!auth.displayName());
            QCOMPARE(auth.lyricsDisplayLang(), std::optional<QString>("ja"));
            // The region reply says "cn". In the rows that keep a token without a profile it is
            // not requested, so the default "intl" remains.
            QCOMPARE(auth.shareRegion(), asksRegion ? "cn" : "intl");
        }
    }

    // Checks how single profile fields are handled when they are null, absent, unknown or of the
    // wrong type, against settings that were saved before.
    void profileFieldsAndRegions()
    {
        QVERIFY(!run(env->secureStore().write("clm_token", "saved-tok")).error);
        env->preferences().setString("clm_lyrics_lang", "ko");
        env->preferences().setString("clm_share_region", "cn");
        // A null language keeps the current one (and writes it back); "CN" is
        // not a region.
        server->on("GET", "/api/auth/me",
                   FakeResponse::json(QJsonObject{{"username", "li"}, {"display_name", QJsonValue::Null},
                                                  {"lyrics_display_lang", QJsonValue::Null}, {"share_region", "CN"}}));
        AuthState auth(api.get());
        QVERIFY(!run(auth.bootstrap()).error);
        QCOMPARE(auth.username(), std::optional<QString>("li"));
        QVERIFY(!auth.displayName());
        // The profile here has no phone field at all, which reads as having no such number.
        QVERIFY(!auth.hasChinaPhone());
        QCOMPARE(auth.lyricsDisplayLang(), std::optional<QString>("ko"));
        // The saved "cn" survives because region names are compared with their case, so "CN" from
        // the profile is passed over and not converted.
        QCOMPARE(auth.shareRegion(), "cn");
        // Read through reopened preferences, so the check is on what was saved and not on the
        // object in use.
        QCOMPARE(env->reopenPreferences().getString("clm_lyrics_lang", ""), "ko");

        // A field of the wrong type fails the fetch: not a rejection, so the
        // token stays.
        server->on("GET", "/api/auth/me", FakeResponse::json(QJsonObject{{"username", 7}}));
        // A second AuthState that has loaded nothing yet, so an empty user name afterwards means
        // the odd profile was not applied in part.
        AuthState odd(api.get());
        QVERIFY(!run(odd.bootstrap()).error);
        QVERIFY(odd.signedIn());
        QVERIFY(!odd.username());

        auth.setShareRegion(QString("intl"));
        QCOMPARE(auth.shareRegion(), "intl");
        // Neither an unknown spelling nor a missing value may change the region. Taking "Intl" as
        // it stands, or falling back to nothing, would fail the comparison below.
        auth.setShareRegion(QString("Intl"));
        auth.setShareRegion(std::nullopt);
        QCOMPARE(auth.shareRegion(), "intl");
        QCOMPARE(env->preferences().getString("clm_share_region", ""), "intl");
    }

    // A token an older version left in the preferences moves to the
    // credential store and out of the preferences file.
    void tokenInThePreferencesMoves()
    {
        env->preferences().setString("clm_token", "legacy-tok-123");
        // Puts the token into the file before the move starts, so its absence at the end means
        // that it was taken out again.
        env->preferences().sync();
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        AuthState auth(api.get());
        QVERIFY(!run(auth.bootstrap()).error);
        QCOMPARE(api->token(), std::optional<QString>("legacy-tok-123"));
        // Two levels of optional: the outer one is the result of the task, the inner one tells
        // whether the store has an entry under that key.
        QCOMPARE(run(env->secureStore().read("clm_token")).value->value_or(""), "legacy-tok-123");
        QVERIFY(!env->reopenPreferences().contains("clm_token"));
        // Searches the raw bytes of the file, so the token would be found under another key as
        // well.
        QFile file(env->path("preferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("legacy-tok-123"));
    }

    // Runs one AuthState through settings, address check and account deletion. The steps build on
    // each other: the token set halfway stays until the deletion, and the notification count goes
    // on.
    void settingsAndReplyShapes()
    {
        server->on("PATCH", "/api/auth/me/settings", FakeResponse::json(QJsonObject{{"ok", true}}));
        // An empty body with status 200 is what makes AuthState use its own fallback object.
        server->on("GET", "/api/auth/check-email", FakeResponse::empty(200));
        server->on("POST", "/api/auth/sms/send-self", FakeResponse::empty(200));
        AuthState auth(api.get());
        QSignalSpy changed(&auth, &Observable::changed);

        // Signed out: stored locally only.
        QVERIFY(!run(auth.setLyricsDisplayLang("es")).error);
        QCOMPARE(auth.lyricsDisplayLang(), std::optional<QString>("es"));
        QCOMPARE(env->preferences().getString("clm_lyrics_lang", ""), "es");
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(changed.count(), 1);

        // Signing in is not needed here: setting a token on the client is enough for AuthState to
        // count as signed in, and from then on the language is also sent to the server.
        api->setToken(QString("t"));
        QVERIFY(!run(auth.setLyricsDisplayLang("original")).error);
        QCOMPARE(server->requests("PATCH", "/api/auth/me/settings").first().body, "{\"lyrics_display_lang\":\"original\"}");
        QCOMPARE(changed.count(), 2);

        // A failing PATCH keeps the local value and does not notify.
        server->on("PATCH", "/api/auth/me/settings", FakeResponse::empty(500));
        QVERIFY(run(auth.setLyricsDisplayLang("de")).error);
        QCOMPARE(auth.lyricsDisplayLang(), std::optional<QString>("de"));
        // Still two: one from the change made signed out and one from the PATCH that succeeded.
        QCOMPARE(changed.count(), 2);

        // Empty replies take the fallback objects; the e-mail travels encoded.
        const auto check = run(auth.checkEmail(" A+B@X.io "));
        QVERIFY(!check.error);
        // With nothing in the reply, the address is taken as available and valid, so an empty
        // answer does not block a registration.
        QCOMPARE(Json::write(*check.value), "{\"available\":true,\"valid\":true}");
        // The address is trimmed and lower-cased, and its plus sign has to survive the trip. An
        // unencoded plus in a query string is commonly read as a space.
        QCOMPARE(server->requests("GET", "/api/auth/check-email").first().queryValue("email"), "a+b@x.io");
        server->on("GET", "/api/auth/check-email", FakeResponse::json(QJsonObject{{"available", false}}));
        // A reply with content is handed on as it is: the missing "valid" is not filled in from
        // the fallback object.
        QCOMPARE(Json::write(*run(auth.checkEmail("a@x.io")).value), "{\"available\":false}");
        QCOMPARE(Json::write(*run(auth.sendSmsSelf()).value), "{\"ok\":true}");

        // Deleting the account signs out once the server accepted it.
        server->on("DELETE", "/api/auth/account", FakeResponse::empty(500));
        QVERIFY(run(auth.deleteAccount("pw")).error);
        // The server refused the deletion, so the account still exists and the session has to
        // stay.
        QVERIFY(auth.signedIn());
        server->on("DELETE", "/api/auth/account", FakeResponse::empty(204));
        QVERIFY(!run(auth.deleteAccount("pw")).error);
        QVERIFY(!auth.signedIn());
    }

    // Start-up puts the saved token into the client before the bootstraps
    // run; a credential store that does not answer does not hold it up.
    void startupRestore()
    {
        // Time is moved by hand, so the start-up limit can pass without a real wait.
        ManualScheduler clock;
        QVERIFY(!run(env->secureStore().write("clm_token", "saved-tok")).error);
        QVERIFY(!run(AuthState::restoreSavedToken(api.get())).error);
        QCOMPARE(api->token(), std::optional<QString>("saved-tok"));
        // Restoring only puts the token into the client. Whether the server still accepts it is
        // left to bootstrap().
        QCOMPARE(server->requests().size(), 0);

        struct SilentStore : SecureStore {
            // Nothing completes this, so a read() on the store stays suspended for as long as the
            // test runs.
            Completer<std::optional<QString>> never;
            QCoro::Task<std::optional<QString>> read(QString) override { co_return co_await never.future(); }
            QCoro::Task<> write(QString, QString) override { co_return; }
            QCoro::Task<> remove(QString) override { co_return; }
        } silent;
        SecureStore::setInstance(&silent);
        // A separate client, because the first one already holds the token and could not show that
        // the restore gave up.
        ApiClient other(server->baseUrl());
        TaskRunner restore(AuthState::restoreSavedToken(&other));
        // Shows that the restore does wait for the store before the limit. Without this check, a
        // restore that skipped the store would pass as well.
        QVERIFY(!restore.finished());
        clock.advance(AuthState::kStartupRestoreLimitMs);
        QVERIFY(restore.wait());
        // Reaching the limit is not an error for the caller. Start-up goes on without a token.
        QVERIFY(!other.token());
        // The silent store is a local object, so the shared pointer is set back before it goes out
        // of scope.
        SecureStore::setInstance(&env->secureStore());
    }

    // Without a keyring the token lives in memory only: no file under the
    // test's home holds it, and nothing logs it.
    void failingKeyringWritesNoTokenToDisk()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        // The directories are redirected before the keyring object is made, so that any file it
        // might write lands under the temporary home, where the search below looks.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        // Leads to no socket. Where the keyring is reached over the D-Bus session bus, it cannot
        // be found, and the store has to fall back to memory. usingMemoryFallback() is checked
        // below to make sure that it did.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/calimora-test-bus");
        QStringList log;
        // The list is connected before the handler is installed, so the first message is already
        // collected.
        g_log = &log;
        const QtMessageHandler previous = qInstallMessageHandler(collect);

        KeychainSecureStore keyring(QStringLiteral("Calimora Music Test"));
        SecureStore::setInstance(&keyring);
        // Long and distinctive, so that a hit in a file or a log line can only be this token.
        const QString secret = QStringLiteral("tok-7c41d2e9-only-in-memory");
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", secret}}));
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        {
            AuthState auth(api.get());
            // Uses a TaskRunner directly because run() stops waiting at 10000, and trying the
            // missing keyring may take longer.
            TaskRunner login(auth.login("mia", "pw", "en"));
            QVERIFY(login.wait(30000));
            QVERIFY(!login.outcome().error);
            QVERIFY(keyring.usingMemoryFallback());
            QCOMPARE(api->token(), std::optional<QString>(secret));
            env->preferences().sync();

            // A later bootstrap in the same run finds it in memory.
            AuthState again(api.get());
            // This AuthState shares the keyring object with the first one. The token is held by
            // that object and would not outlive it.
            TaskRunner boot(again.bootstrap());
            QVERIFY(boot.wait(30000));
            QVERIFY(again.signedIn());
        }
        // Runs after both AuthState objects are gone, so whatever they left in the preferences is
        // on disk before the files are searched.
        env->preferences().sync();
        // Handler, log pointer and store are set back before the search, because a failing check
        // there leaves the function at once.
        qInstallMessageHandler(previous);
        g_log = nullptr;
        SecureStore::setInstance(&env->secureStore());
        qputenv("HOME", oldHome);

        // Looks in both places where a file could turn up: the redirected home, and the
        // environment's own root, which holds the preferences.
        for (const QString &root : {home.path(), env->root()}) {
            // Directories such as .config and .local are hidden, and without QDir::Hidden the
            // search would pass over them.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(!f.readAll().contains(secret.toUtf8()), qPrintable(f.fileName()));
            }
        }
        // std::as_const keeps the loop from detaching, and so copying, the list.
        for (const QString &line : std::as_const(log))
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    void signInLoadsTheAccountsPaletteAndFavourites_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < signInCases().size(); ++i)
            QTest::newRow(signInCases().at(i).name) << i;
    }

    // Whatever the way in, the account's palette and favourites have loaded
    // by the time listeners hear of the sign-in and the call returns.
    void signInLoadsTheAccountsPaletteAndFavourites()
    {
        QFETCH(int, index);
        const SignInCase &c = signInCases().at(index);
        // The palette comes from the same path as the account details, so "winter" is added to the
        // profile and no second route is needed.
        QJsonObject me = profile();
        me.insert("ui_theme", "winter");
        server->on("GET", "/api/auth/me", FakeResponse::json(me));
        server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{3, 5}}}));
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"ok", true}}); });
        // Only the path of this row brings a token. A registration row that names a sign-in path
        // gets {"ok":true} from the fallback for its first request.
        server->on("POST", c.path, FakeResponse::json(c.reply));

        AppScope scope;
        AuthState auth(api.get());
        ApiClient *client = api.get();
        scope.provide<AuthState>(&auth);
        scope.provideLazy<ThemeState>([client] { return new ThemeState(client); });
        scope.provideLazy<FavoriteState>([client] { return new FavoriteState(client); });
        // AuthState is given just the client, so it has to find the palette and the favourites
        // through the current scope.
        AppScope::setCurrent(&scope);
        QStringList seenAtNotice;
        // Records the state at the moment of the notice and not after the call. Loading that
        // finished later would leave another theme or "no fav" in the list.
        connect(&auth, &Observable::changed, &auth, [&]() {
            seenAtNotice << scope.read<ThemeState>()->uiTheme()
                         << (scope.read<FavoriteState>()->isFav(5) ? "fav" : "no fav");
        });

        const auto outcome = run(c.call(&auth));
        // The scope is a local object, so it stops being the current one before the checks, any of
        // which may leave the function early.
        AppScope::setCurrent(nullptr);
        QVERIFY2(!outcome.error, qPrintable(failure(outcome.error)));
        QCOMPARE(api->token(), std::optional<QString>("tok"));
        // Each notice adds two entries, so a list of exactly two also proves that there was one
        // notice.
        QCOMPARE(seenAtNotice, QStringList({"winter", "fav"}));
        QCOMPARE(server->count("GET", "/api/favorites"), 1);
        // The account's details first, then its palette.
        QCOMPARE(server->count("GET", "/api/auth/me"), 2);
    }

    // A restored token loads nothing more, nor does a sign-in whose profile
    // fetch failed; without the two objects a sign-in still succeeds.
    void noFollowUpsWithoutASignIn()
    {
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok"}}));
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"ok", true}}); });
        QVERIFY(!run(env->secureStore().write("clm_token", "saved-tok")).error);
        ApiClient *client = api.get();
        AppScope scope;
        scope.provideLazy<ThemeState>([client] { return new ThemeState(client); });
        scope.provideLazy<FavoriteState>([client] { return new FavoriteState(client); });
        AppScope::setCurrent(&scope);

        AuthState restored(api.get());
        QVERIFY(!run(restored.bootstrap()).error);
        QVERIFY(restored.signedIn());
        // Just the profile fetch of bootstrap() itself. Loading the palette would ask the same
        // path again and make it two.
        QCOMPARE(server->count("GET", "/api/auth/me"), 1);
        QCOMPARE(server->count("GET", "/api/favorites"), 0);

        server->clearLog();
        server->on("GET", "/api/auth/me", FakeResponse::empty(500));
        // The client still holds "saved-tok" at this point, so this is a sign-in on top of an
        // existing session.
        AuthState failing(api.get());
        QVERIFY(run(failing.login("mia", "pw", "en")).error);
        // The failed fetch is not tried again, and no palette request follows it.
        QCOMPARE(server->count("GET", "/api/auth/me"), 1);
        QCOMPARE(server->count("GET", "/api/favorites"), 0);

        // A scope that offers neither the palette nor the favourites, so the follow-up has nothing
        // to load and must be left out without an error.
        AppScope bare;
        AppScope::setCurrent(&bare);
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        AuthState plain(api.get());
        QVERIFY(!run(plain.login("mia", "pw", "en")).error);
        QVERIFY(plain.signedIn());
        AppScope::setCurrent(nullptr);
    }

    // Sign-out asks the store to remove the token also after the store
    // failed to keep it, and a removal that fails is told to the caller.
    void signOutAfterAKeyringFailure()
    {
        ScriptedSecureStore store;
        SecureStore::setInstance(&store);
        serveSignIn();
        store.failWrites = true;
        AuthState auth(api.get());
        // A store that cannot keep the token does not spoil the sign-in: the token is in the
        // client, and the session lasts as long as that does.
        QVERIFY(!run(auth.login("mia", "pw", "en")).error);
        QVERIFY(auth.signedIn());
        // One attempt and no retry after the failure.
        QCOMPARE(store.writes, 1);

        store.failRemovals = true;
        // Attached after the login, so the count of one below belongs to the sign-out.
        QSignalSpy changed(&auth, &Observable::changed);
        const auto outcome = run(auth.logout());
        // Set back before the checks, since the scripted store is a local object and a failing
        // check returns early.
        SecureStore::setInstance(&env->secureStore());
        QCOMPARE(store.removals, 1);
        // Only the beginning is compared, which leaves room for details after it.
        QVERIFY(failure(outcome.error).startsWith("Signed out, but the saved sign-in could not be removed from the keyring"));
        // The failed removal does not undo the sign-out: the client has lost its token and
        // listeners have been told, although the caller gets an error.
        QVERIFY(!auth.signedIn());
        QCOMPARE(changed.count(), 1);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The generated moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AuthTest)
#include "test_auth.moc"
