// The update check: comparing versions, reading the backend's offer, skipping
// a version and opening the download page.
#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "fake_backend.h"
#include "state/updater_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// JSON written with single quotes, for legibility.
QByteArray json(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Every single quote becomes a double quote, so the texts given here cannot contain an apostrophe.
FakeResponse jsonBody(const char *text, int status = 200)
{
    return FakeResponse::text(json(text), status, "application/json");
}
} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    // URLs given to the launcher stub, in order; the stub never opens a browser.
    QStringList opened;

    // A server error must end up in the state's error field, not in the task's outcome, so this
    // helper also suits checks that are meant to fail.
    void runCheck(UpdaterState &state)
    {
        TaskRunner run(state.check());
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
    }

private Q_SLOTS:
    // Set once before all tests, since the state reports the application version as its current
    // one.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0")); }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        opened.clear();
        setExternalUrlLauncher([this](const QString &url) {
            opened.append(url);
            return true;
        });
    }

    void cleanup()
    {
        // The stub captures this object, so it is removed before the rest is torn down.
        setExternalUrlLauncher({});
        api.reset();
        server.reset();
        env.reset();
    }

    // Versions are compared as lists of numbers taken from their digit runs, left to right, with
    // missing runs counted as 0. So "1.10" is 1, 10 and beats 1, 9, although it sorts lower as
    // text.
    void comparesTheDigitRuns_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("1.10 after 1.9") << "1.10" << "1.9" << 1;
        QTest::newRow("1.9 before 1.10") << "1.9" << "1.10" << -1;
        QTest::newRow("2.0 is 2") << "2.0" << "2" << 0;
        QTest::newRow("missing runs are 0") << "1.2" << "1.2.0.0" << 0;
        QTest::newRow("a leading letter is ignored") << "v1.2.3" << "1.2.3" << 0;
        // The hyphen and letters only separate runs: "1.10.0-beta2" reads as 1, 10, 0, 2. A beta
        // therefore ranks above the plain 1.10.0.
        QTest::newRow("letters split the runs") << "1.10.0-beta2" << "1.10.0.2" << 0;
        QTest::newRow("beta2 after beta1") << "1.10.0-beta2" << "1.10.0-beta1" << 1;
        QTest::newRow("no digits is 0") << "latest" << "0.0" << 0;
        QTest::newRow("no digits before 0.1") << "" << "0.1" << -1;
        QTest::newRow("largest 64-bit run") << "9223372036854775807" << "9223372036854775806" << 1;
        QTest::newRow("25-digit run dropped") << "1.2.1000000000000000000000000" << "1.2" << 0;
        // A run too large for 64 bits is left out, not read as 0. The list becomes 1, 3 and equals
        // "1.3"; with a 0 in its place it would be 1, 0, 3 and rank lower.
        QTest::newRow("dropped run shifts the rest") << "1.1000000000000000000000000.3" << "1.3" << 0;
        // Only ASCII digits form runs. If the last character counted as a three, the result would
        // be 1 instead of 0.
        QTest::newRow("other digits are not digits") << "1.٣" << "1" << 0;
    }
    void comparesTheDigitRuns()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(compareVersions(a, b), result);
        // The swapped call must give the exact opposite, which also holds the results to -1, 0 and
        // 1.
        QCOMPARE(compareVersions(b, a), -result);
    }

    void readsTheOffer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("skip"); // stored clm_skip_version; empty: none
        QTest::addColumn<bool>("hasUpdate");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("force");
        // "1.2" equals the running 1.2.0, so there is no update, but latest still shows the text
        // as it was sent.
        QTest::newRow("equal version") << json("{'latest_version':'1.2'}") << "" << false << "1.2" << "" << ""
                                       << false;
        QTest::newRow("newer patch") << json("{'latest_version':'1.2.1','notes':'Fixes'}") << "" << true
                                     << "1.2.1" << "Fixes" << "" << false;
        QTest::newRow("older") << json("{'latest_version':'1.1.9'}") << "" << false << "1.1.9" << "" << ""
                               << false;
        // A JSON number is accepted and turned into the text "2".
        QTest::newRow("number version") << json("{'latest_version':2}") << "" << true << "2" << "" << ""
                                        << false;
        // The macos entry's version replaces the top-level one even though it is lower; 1.9.0 is
        // still newer than 1.2.0.
        QTest::newRow("platform entry overrides")
            << json("{'latest_version':'2.0.0','platforms':{'macos':{'version':'1.9.0','size':' 40 MB '}}}")
            << "" << true << "1.9.0" << "" << "40 MB" << false;
        // A version that is blank after trimming counts as absent, so the top-level 1.3 stands.
        QTest::newRow("empty platform version keeps latest")
            << json("{'latest_version':'1.3','platforms':{'macos':{'version':'  ','url':'x'}}}") << "" << true
            << "1.3" << "" << "" << false;
        // The linux entry is not ours and the macos value is a string, not an object, so neither
        // 9.0 is used and the top-level 1.2.0 decides.
        QTest::newRow("other platforms ignored")
            << json("{'latest_version':'1.2.0','platforms':{'linux':{'version':'9.0'},'macos':'9.0'}}") << ""
            << false << "1.2.0" << "" << "" << false;
        // The notes end in an escaped JSON newline, which is trimmed along with the spaces. The
        // string "true" does not set force; only the boolean does.
        QTest::newRow("trimmed; force only when true")
            << json("{'latest_version':' 1.3 ','notes':'  Faster start\\n','force':'true'}") << "" << true
            << "1.3" << "Faster start" << "" << false;
        QTest::newRow("null notes are empty")
            << json("{'latest_version':'1.3','notes':null,'force':true}") << "" << true << "1.3" << ""
            << "" << true;
        QTest::newRow("skipped version") << json("{'latest_version':'2.0.0'}") << "2.0.0" << false
                                         << "2.0.0" << "" << "" << false;
        QTest::newRow("later than the skipped one") << json("{'latest_version':'2.0.1'}") << "2.0.0"
                                                    << true << "2.0.1" << "" << "" << false;
        // Skipping compares text, not version numbers: "2.0" and "2.0.0" are equal as versions,
        // yet the offer is still shown.
        QTest::newRow("skip matches exactly") << json("{'latest_version':'2.0'}") << "2.0.0" << true
                                              << "2.0" << "" << "" << false;
    }
    void readsTheOffer()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, skip);
        QFETCH(bool, hasUpdate);
        QFETCH(QString, latest);
        QFETCH(QString, notes);
        QFETCH(QString, size);
        QFETCH(bool, force);
        // Rows without a skip leave the key unset, which must read back as an empty skipVersion.
        if (!skip.isEmpty())
            env->preferences().setString("clm_skip_version", skip);
        server->on("GET", "/api/upgrade", FakeResponse::text(reply, 200, "application/json"));
        UpdaterState state(api.get());
        QSignalSpy changed(&state, &Observable::changed);
        runCheck(state);
        QCOMPARE(changed.count(), 2); // checking, then done
        QCOMPARE(state.current, "1.2.0");
        QCOMPARE(state.skipVersion, skip);
        QCOMPARE(state.hasUpdate, hasUpdate);
        QCOMPARE(state.latest, latest);
        QCOMPARE(state.notes, notes);
        QCOMPARE(state.size, size);
        QCOMPARE(state.force, force);
        QVERIFY(!state.checking);
        QVERIFY(!state.error);
        QCOMPARE(server->count("GET", "/api/upgrade"), 1);
    }

    void aReplyNotAnObjectOrAFailureKeepsTheOffer()
    {
        // The four replies are served in this order, one for each runCheck() below.
        server->onSequence("GET", "/api/upgrade",
                           {jsonBody("{'latest_version':'1.3','notes':'N','force':true,'platforms':{'macos':{'size':'9 MB'}}}"),
                            jsonBody("[1,2]"), jsonBody("{'detail':'Upgrade service down'}", 500),
                            jsonBody("{'latest_version':'1.2.0'}")});
        UpdaterState state(api.get());
        runCheck(state);
        QVERIFY(state.hasUpdate);

        // Compares all five fields, so a reply that overwrote just part of the offer would be
        // noticed.
        auto offerKept = [&state]() {
            return state.hasUpdate && state.latest == "1.3" && state.notes == "N" && state.force && state.size == "9 MB";
        };
        // Valid JSON that is not an object changes nothing and is not reported as an error.
        runCheck(state); // a list
        QVERIFY(offerKept());
        QVERIFY(!state.error);

        runCheck(state); // a server error
        QVERIFY(offerKept());
        // The message is taken from the detail field of the error body.
        QCOMPARE(state.error, std::optional<QString>("Upgrade service down"));
        QVERIFY(!state.checking);

        // The next check clears the error; the size stays as the entry left it.
        runCheck(state);
        QVERIFY(!state.error);
        QVERIFY(!state.hasUpdate);
        QCOMPARE(state.latest, "1.2.0");
        QCOMPARE(state.size, "9 MB");
    }

    void aSecondCheckWhileOneRunsReturnsAtOnce()
    {
        FakeResponse slow = jsonBody("{'latest_version':'1.3'}");
        // Keeps the first request in flight while the second check is made.
        slow.delayMs = 300;
        server->on("GET", "/api/upgrade", slow);
        UpdaterState state(api.get());
        TaskRunner first(state.check());
        // The flag is set before check() first suspends, so it is visible as soon as the task
        // exists; the second call relies on it to return without a request.
        QVERIFY(state.checking);
        TaskRunner second(state.check());
        QVERIFY(second.finished());
        QVERIFY(first.wait());
        QVERIFY(state.hasUpdate);
        QCOMPARE(server->count("GET", "/api/upgrade"), 1);
    }

    void skipIsStoredAndInstallOpensOnlyTheDownloadPage()
    {
        server->on("GET", "/api/upgrade", jsonBody("{'latest_version':'1.4.0'}"));
        UpdaterState state(api.get());
        // With no update on offer, install() does nothing.
        state.install(); // nothing offered yet
        QVERIFY(opened.isEmpty());

        runCheck(state);
        QVERIFY(state.hasUpdate);
        state.install();
        // The address is built from the backend's base URL, not taken from the reply.
        QCOMPARE(opened, QStringList{server->baseUrl() + "/download"});

        QSignalSpy changed(&state, &Observable::changed);
        // Stores the offered version as skipped and withdraws the offer with a single
        // notification, so the install() below opens nothing and the count stays at 1.
        state.rememberSkip();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(state.skipVersion, "1.4.0");
        QVERIFY(!state.hasUpdate);
        QCOMPARE(env->reopenPreferences().getString("clm_skip_version"), std::optional<QString>("1.4.0"));
        state.install();
        QCOMPARE(opened.size(), 1);

        // At the next start the same offer stays skipped.
        UpdaterState restarted(api.get());
        // The server repeats the 1.4.0 offer, and this new state knows the skipped version only
        // from the preferences.
        runCheck(restarted);
        QVERIFY(!restarted.hasUpdate);
        QCOMPARE(restarted.skipVersion, "1.4.0");
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "test_update_check.moc"
