/*
 * Checks how a palette id resolves and feeds the toolkit theme, how the chosen id travels between
 * preferences, memory and the account setting, and which URLs reach the system launcher. Each test
 * has its own environment and a fake server, whose request log shows whether anything was sent.
 * Coroutines run to completion through a task runner, whose outcome would reveal an error that
 * escaped. The account is consulted only once a token is set, and a server error leaves the local
 * choice in place.
 */
#include "domain/api/api_client.h"
#include "domain/theme/clm_palette.h"
#include "domain/desktop/external_links.h"
#include "ui/kit/platform_themes.h"
#include "fake_backend.h"
#include "state/theme_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QSignalSpy>
#include <QtTest>

class ThemeStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        server = std::make_unique<FakeBackend>();
        // A result of 0 means that the server did not start. The base URL is read only after this
        // succeeds.
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
    }

    void cleanup()
    {
        api.reset();
        server.reset();
        env.reset();
    }

    // The resolved column is the id of the palette actually returned. Lookup is case-sensitive and
    // unknown ids fall back to bright, so "Dark" gives the light bright palette, not the dark one.
    void palettesByIdAndTheirToolkitTheme_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<bool>("dark");
        QTest::newRow("bright") << "bright" << "bright" << false;
        QTest::newRow("dark") << "dark" << "dark" << true;
        QTest::newRow("holiday") << "holiday" << "holiday" << true;
        QTest::newRow("cabernet") << "cabernet" << "cabernet" << true;
        QTest::newRow("pumpkin") << "pumpkin" << "pumpkin" << true;
        QTest::newRow("winter") << "winter" << "winter" << true;
        QTest::newRow("lighter") << "lighter" << "lighter" << false;
        QTest::newRow("case matters") << "Dark" << "bright" << false;
        QTest::newRow("unknown") << "neon" << "bright" << false;
    }

    void palettesByIdAndTheirToolkitTheme()
    {
        QFETCH(QString, id);
        QFETCH(QString, resolved);
        QFETCH(bool, dark);
        const ClmPalette &palette = paletteById(id);
        QCOMPARE(palette.id, resolved);
        const PlatformTheme theme = PlatformThemes::macos(palette);
        QCOMPARE(theme.dark, dark);
        // The toolkit's colours come from the palette itself.
        QCOMPARE(theme.window, QColor::fromRgba(palette.bg));
        QCOMPARE(theme.canvas, QColor::fromRgba(palette.elevated));
        QCOMPARE(theme.onSurface, QColor::fromRgba(palette.fg));
        QCOMPARE(theme.primary, QColor::fromRgba(palette.accent));
        QCOMPARE(theme.palette().color(QPalette::Highlight), QColor::fromRgba(palette.accent));
        // Alpha is held as an integer fraction, so it is compared in whole percent: 56/255, for
        // example, is 0.2196 and rounds to 22.
        QCOMPARE(qRound(theme.divider.alphaF() * 100), 22);
        // Matches the seven ids that resolve to themselves in the table; adding a palette means
        // updating both.
        QCOMPARE(ClmPalette::all().size(), 7);
    }

    void bootstrapReadsThePreferenceAndKeepsUnknownIds()
    {
        ThemeState theme(api.get());
        QCOMPARE(theme.uiTheme(), "bright");
        // Written after the state is constructed, so the check above sees the built-in default and
        // the stored value can arrive only through bootstrap().
        env->preferences().setString("clm_theme", "mystery");
        QSignalSpy changed(&theme, &Observable::changed);
        TaskRunner boot(theme.bootstrap());
        QVERIFY(boot.wait());
        QCOMPARE(theme.uiTheme(), "mystery"); // kept as stored
        // The id and the palette may differ: the stored text stays as it is, while drawing falls
        // back to bright.
        QCOMPARE(theme.palette().id, "bright");
        QCOMPARE(QColor::fromRgba(theme.palette().bg), QColor::fromRgba(0xFFEEF1F5));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(server->requests().size(), 0); // signed out: no server setting
    }

    void signedInBootstrapTakesTheAccountTheme()
    {
        env->preferences().setString("clm_theme", "dark");
        server->on("GET", "/api/auth/me", FakeResponse::json(QJsonObject{{"username", "mia"}, {"ui_theme", "winter"}}));
        api->setToken(QString("t0k"));
        ThemeState theme(api.get());
        TaskRunner boot(theme.bootstrap());
        QVERIFY(boot.wait());
        // The account's value wins over the stored "dark" and is written back, so the next start
        // begins with it.
        QCOMPARE(theme.uiTheme(), "winter");
        QCOMPARE(QColor::fromRgba(theme.palette().accent), QColor::fromRgba(0xFF38BDF8));
        QCOMPARE(env->reopenPreferences().getString("clm_theme", ""), "winter");
        QCOMPARE(server->requests("GET", "/api/auth/me").first().header("Authorization"), "Bearer t0k");

        // A failing or odd reply leaves the stored palette.
        server->on("GET", "/api/auth/me", FakeResponse::json(QJsonObject{{"ui_theme", 3}}));
        // The setting is now a number instead of a string, so it is ignored and the theme from the
        // first bootstrap remains.
        TaskRunner odd(theme.bootstrap());
        QVERIFY(odd.wait());
        QCOMPARE(theme.uiTheme(), "winter");
        server->on("GET", "/api/auth/me", FakeResponse::empty(500));
        TaskRunner failing(theme.bootstrap());
        QVERIFY(failing.wait());
        // The 500 reply is dealt with inside bootstrap(); no error reaches the awaiting caller.
        QVERIFY(!failing.outcome().error);
        QCOMPARE(theme.uiTheme(), "winter");
    }

    void setThemeStoresAndTellsTheAccount()
    {
        ThemeState theme(api.get());
        QSignalSpy changed(&theme, &Observable::changed);
        // Unlike bootstrap(), which keeps an unknown stored id, setTheme() replaces it: "Dark" is
        // no known id, so "bright" is both set and stored.
        TaskRunner capital(theme.setTheme("Dark"));
        QVERIFY(capital.wait());
        QCOMPARE(theme.uiTheme(), "bright");
        QCOMPARE(env->preferences().getString("clm_theme", ""), "bright");
        QCOMPARE(server->requests().size(), 0); // signed out: local only

        api->setToken(QString("t0k"));
        server->on("PATCH", "/api/auth/me/settings", FakeResponse::json(QJsonObject{{"ok", true}}));
        TaskRunner dark(theme.setTheme("dark"));
        QVERIFY(dark.wait());
        QCOMPARE(theme.uiTheme(), "dark");
        QCOMPARE(QColor::fromRgba(theme.palette().accent), QColor::fromRgba(0xFFF5C518));
        // The request body holds the changed setting and nothing else.
        QCOMPARE(server->requests("PATCH", "/api/auth/me/settings").first().json().toObject(), (QJsonObject{{"ui_theme", "dark"}}));
        QCOMPARE(changed.count(), 2);

        // A server failure keeps the local choice.
        server->on("PATCH", "/api/auth/me/settings", FakeResponse::empty(500));
        TaskRunner lighter(theme.setTheme("lighter"));
        QVERIFY(lighter.wait());
        QVERIFY(!lighter.outcome().error);
        QCOMPARE(theme.uiTheme(), "lighter");
        // Reading through reopened preferences shows that the choice was written to storage,
        // although the server answered 500.
        QCOMPARE(env->reopenPreferences().getString("clm_theme", ""), "lighter");
    }

    // Only http and https pass, whatever the case of the scheme. The bad host with a space fails
    // despite its http scheme, and "--help" fails because it has no scheme.
    void externalLinksOnlyHandOverWebLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handed");
        QTest::newRow("https") << "https://example.com/studio" << true;
        QTest::newRow("HTTP upper case") << "HTTP://example.com/" << true;
        QTest::newRow("mailto") << "mailto:me@example.com" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("not a URL") << "http://exa mple.com" << false;
        QTest::newRow("no scheme") << "example.com/studio" << false;
        QTest::newRow("option-like") << "--help" << false;
    }

    void externalLinksOnlyHandOverWebLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, handed);
        QStringList launched;
        // Records the URL instead of opening it. The lambda refers to the local list, so it must
        // be replaced before this function ends.
        setExternalUrlLauncher([&launched](const QString &u) {
            launched << u;
            return true;
        });
        TaskRunner open(openExternalUrl(url));
        QVERIFY(open.wait());
        QCOMPARE(*open.outcome().value, handed);
        // An accepted URL is handed over exactly as given, so the upper-case "HTTP" is not
        // normalised.
        QCOMPARE(launched, handed ? QStringList{url} : QStringList{});

        // An acceptable link still yields false here, because the launcher's own answer is passed
        // back.
        setExternalUrlLauncher([](const QString &) { return false; }); // the system refused
        TaskRunner refused(openExternalUrl("https://example.com"));
        QVERIFY(refused.wait());
        QCOMPARE(*refused.outcome().value, false);
        // The launcher is set globally, so the stub is removed to keep it out of later tests.
        setExternalUrlLauncher({});
    }
};

QTEST_GUILESS_MAIN(ThemeStateTest)
#include "test_theme_state.moc"
