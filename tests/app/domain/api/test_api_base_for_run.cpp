#include "domain/api/api_client.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QtTest>

// CLM_API_BASE points the app at a backend for one run (scripts/run uses it
// for the development backend it starts) and leaves the stored base alone.
class ApiBaseForRunTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;

private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup()
    {
        qunsetenv("CLM_API_BASE");
        env.reset();
    }

    void givenBaseIsUsedAndNothingStored()
    {
        qputenv("CLM_API_BASE", " http://127.0.0.1:8799 ");
        TaskRunner first(ApiClient::resolveInitialBase());
        QVERIFY(first.wait());
        QCOMPARE(*first.outcome().value, QStringLiteral("http://127.0.0.1:8799"));
        QVERIFY(!env->preferences().getString("clm_api_base").has_value());
    }

    void givenBaseWinsOverStoredOneWithoutReplacingIt()
    {
        env->preferences().setString("clm_api_base", "https://music.example.org");
        qputenv("CLM_API_BASE", "http://127.0.0.1:8799");
        TaskRunner run(ApiClient::resolveInitialBase());
        QVERIFY(run.wait());
        QCOMPARE(*run.outcome().value, QStringLiteral("http://127.0.0.1:8799"));
        QCOMPARE(env->reopenPreferences().getString("clm_api_base").value_or(""), QStringLiteral("https://music.example.org"));

        // Empty counts as unset: the stored base again.
        qputenv("CLM_API_BASE", "");
        TaskRunner next(ApiClient::resolveInitialBase());
        QVERIFY(next.wait());
        QCOMPARE(*next.outcome().value, QStringLiteral("https://music.example.org"));
    }
};

QTEST_GUILESS_MAIN(ApiBaseForRunTest)
#include "test_api_base_for_run.moc"
