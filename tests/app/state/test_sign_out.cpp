/*
 * Checks what sign-out leaves behind in the API client, the account state and the secure store,
 * above all when the store refuses to remove the saved token. The account state signs in against a
 * fake backend and saves its token through the process-wide SecureStore instance, which the tests
 * replace with a scripted one or a real keyring store. Sign-out must end the session in any case
 * and report a kept token as an error. A second account state on the same client plays the next
 * start of the app. The last test follows the same path from the button to the snack bar.
 */
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/keychain_secure_store.h"
#include "scripted_secure_store.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/profile_screen.h"
#include "ui/widgets/busy_button.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Only the beginning of the message: the store's own reason follows it, so tests compare with
// startsWith().
const QString kKeyringKept = QStringLiteral("Signed out, but the saved sign-in could not be removed from the keyring");

// Waits in real time, as there is no manual clock here. A task that runs out of time comes back
// without an error too, so tests that must tell the two apart check finished first.
template<typename T>
TaskOutcome<T> run(QCoro::Task<T> task, int realMs = 10000)
{
    TaskRunner<T> runner(std::move(task));
    runner.wait(realMs);
    return runner.outcome();
}

// Without an error the text is empty, so a check for the expected message fails by itself when
// nothing was reported.
QString failure(const std::exception_ptr &error) { return error ? formatApiError(error) : QString(); }

QJsonObject profile()
{
    return QJsonObject{{"username", "mia"}, {"display_name", "Mia Rose"}, {"phone", "13800138000"}};
}
} // namespace

class SignOutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ScriptedSecureStore> store;

    // Signs in through the password form of the account state.
    void signIn(AuthState &auth)
    {
        const auto outcome = run(auth.login("mia", "pw secret", "en"));
        QVERIFY2(!outcome.error, qPrintable(failure(outcome.error)));
        QVERIFY(auth.signedIn());
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        env->preferences().setString("clm_ui_lang", "en");
        store = std::make_unique<ScriptedSecureStore>();
        // The instance is a bare pointer to a store owned by this class, so cleanup() has to
        // replace it before the store is destroyed.
        SecureStore::setInstance(store.get());
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-mia"}}));
        server->on("GET", "/api/auth/me", FakeResponse::json(profile()));
        // Answers whatever has no route of its own, so an unexpected request shows up in the
        // server's log and not as an error.
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"ok", true}}); });
        api = std::make_unique<ApiClient>(server->baseUrl());
    }

    void cleanup()
    {
        // The order matters: the client goes before the server it talks to, and the instance moves
        // back to the environment's store before the scripted one is destroyed. The environment
        // goes last because it owns the store that is then in use.
        api.reset();
        server.reset();
        SecureStore::setInstance(&env->secureStore());
        store.reset();
        env.reset();
    }

    // The token leaves the client, the account's details go, the store no
    // longer holds it, listeners are told once, and no request is sent.
    void successfulRemovalSignsOutCleanly()
    {
        AuthState auth(api.get());
        signIn(auth);
        QVERIFY(store->contains("clm_token"));
        // Created after signing in, so the spy counts the changes of the sign-out alone. The
        // request log is cleared for the same reason.
        QSignalSpy changed(&auth, &Observable::changed);
        server->clearLog();

        const auto outcome = run(auth.logout());
        QVERIFY(outcome.finished);
        QVERIFY2(!outcome.error, qPrintable(failure(outcome.error)));
        QVERIFY(!api->token());
        QVERIFY(!auth.username() && !auth.displayName() && !auth.phone());
        QVERIFY(!store->contains("clm_token"));
        QCOMPARE(store->removals, 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(server->requests().size(), 0);

        // The next start finds no sign-in.
        AuthState next(api.get());
        QVERIFY(!run(next.bootstrap()).error);
        QVERIFY(!next.signedIn());
    }

    // Signed out for this run all the same, but the caller hears that the
    // store still holds the token, which the next start would use.
    void failingRemovalIsReported()
    {
        AuthState auth(api.get());
        signIn(auth);
        store->failRemovals = true;
        QSignalSpy changed(&auth, &Observable::changed);

        const auto outcome = run(auth.logout());
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        const QString text = failure(outcome.error);
        QVERIFY2(text.startsWith(kKeyringKept), qPrintable(text));
        QVERIFY2(text.contains("the keyring is locked"), qPrintable(text));
        // The message is meant to be shown, so the token must not appear in it.
        QVERIFY2(!text.contains("tok-mia"), qPrintable(text));
        QVERIFY(!auth.signedIn());
        QVERIFY(!auth.username());
        QCOMPARE(changed.count(), 1);
        QVERIFY(store->contains("clm_token"));

        // What the message warns of: the next start signs in again.
        store->failRemovals = false;
        AuthState next(api.get());
        QVERIFY(!run(next.bootstrap()).error);
        QVERIFY(next.signedIn());
    }

    // Deleting the account signs out the same way, and tells the same failure.
    void deletingTheAccountReportsAFailingRemoval()
    {
        AuthState auth(api.get());
        signIn(auth);
        store->failRemovals = true;
        server->on("DELETE", "/api/auth/account", FakeResponse::empty(204));
        // The backend accepts the deletion, so the error comes from the store alone and the
        // account is signed out regardless.
        const auto outcome = run(auth.deleteAccount("pw"));
        QVERIFY(failure(outcome.error).startsWith(kKeyringKept));
        QCOMPARE(server->count("DELETE", "/api/auth/account"), 1);
        QVERIFY(!auth.signedIn());
    }

    void removalIsTriedAfterAnEarlierFailure_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("the token could not be saved") << false << true;
        QTest::newRow("the saved token could not be read") << true << false;
        QTest::newRow("neither") << true << true;
    }

    // However the store failed before, sign-out asks it again.
    void removalIsTriedAfterAnEarlierFailure()
    {
        QFETCH(bool, readFails);
        QFETCH(bool, writeFails);
        store->failReads = readFails;
        store->failWrites = writeFails;
        AuthState auth(api.get());
        QVERIFY(!run(auth.bootstrap()).error);
        signIn(auth);
        // bootstrap() made the one read and login() the one write. Their failures were not
        // reported as errors, and sign-in worked without the store.
        QCOMPARE(store->reads, 1);
        QCOMPARE(store->writes, 1);

        const auto outcome = run(auth.logout());
        QVERIFY2(!outcome.error, qPrintable(failure(outcome.error)));
        QCOMPARE(store->removals, 1);
        QVERIFY(!auth.signedIn());
    }

    // The desktop keyring store: once it has failed in this run (no keyring
    // answers here), removal still asks it, and its failure is told.
    void keyringStoreAsksAgainAfterAFailure()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        // Points the session bus at a socket that does not exist, so no keyring service can
        // answer. The home folders above are temporary, which keeps the user's own files out of
        // the test.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/calimora-test-bus");

        KeychainSecureStore keyring(QStringLiteral("Calimora Music Test"));
        SecureStore::setInstance(&keyring);
        {
            AuthState auth(api.get());
            const auto login = run(auth.login("mia", "pw", "en"), 30000);
            QVERIFY(login.finished);
            QVERIFY(!login.error);
            // The failed write has moved the store to its copy in memory, which is the state this
            // test needs before it signs out.
            QVERIFY(keyring.usingMemoryFallback());

            const auto outcome = run(auth.logout(), 30000);
            QVERIFY(outcome.finished);
            QVERIFY2(failure(outcome.error).startsWith(kKeyringKept), qPrintable(failure(outcome.error)));
            QVERIFY(!auth.signedIn());
            // The copy kept in memory for this run is gone all the same.
            const auto read = run(keyring.read("clm_token"), 30000);
            QVERIFY(read.finished && !read.value->has_value());
        }
        // The keyring store is a local variable, so the instance must move off it before the test
        // returns.
        SecureStore::setInstance(store.get());
        qputenv("HOME", oldHome);
        // qgetenv() gives an empty value for a variable that was not set, so in that case it is
        // removed again and not set to an empty text.
        if (oldBus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    }

    // The Profile tab's sign-out button: the form comes back, and a kept
    // token is told in a snack bar.
    void profileSignOutShowsAFailingRemoval()
    {
        // Saved before the account state exists, because its bootstrap signs in with this token.
        QVERIFY(!run(store->write("clm_token", "tok-saved")).error);
        AppScope scope;
        auto *auth = new AuthState(api.get(), "intl", &scope);
        scope.provide<ApiClient>(api.get());
        scope.provide<AuthState>(auth, [](AuthState *a) { fireAndForget(a->bootstrap()); });
        scope.provideLazy<LocaleState>([] { return new LocaleState(); }, [](LocaleState *l) { fireAndForget(l->bootstrap()); });
        // The screen gets no state through its constructor, so the scope has to be current before
        // the screen is built.
        AppScope::setCurrent(&scope);
        {
            // The inner block destroys the window while the scope and its states are still alive.
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *profileScreen = new ProfileScreen(&window);
            layout->addWidget(profileScreen);
            window.resize(900, 800);
            window.show();
            // The bootstrap was started without waiting for it, so the account header appears some
            // time later and is polled for.
            QTRY_VERIFY(profileScreen->accountHeader());

            store->failRemovals = true;
            auto *button = profileScreen->findChild<QAbstractButton *>("signOutButton");
            QVERIFY(button);
            button->click();
            QTRY_VERIFY(profileScreen->gate());
            QVERIFY(!auth->signedIn());
            SnackBarHost *host = SnackBarHost::of(&window);
            QTRY_VERIFY(host->isShowing());
            QVERIFY2(host->currentText().startsWith(kKeyringKept), qPrintable(host->currentText()));
        }
        // The scope is about to go out of scope itself, so it must not stay the current one.
        AppScope::setCurrent(nullptr);
    }
};

// Widgets need a full application object, unlike the tests that do without a GUI.
QTEST_MAIN(SignOutTest)
#include "test_sign_out.moc"
