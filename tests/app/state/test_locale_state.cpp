/*
 * Checks how the interface language is picked, saved and restored. A fake device supplies the
 * system language and the environment variables, and the preferences of a fresh test environment
 * supply the saved choice. The state starts as English, bootstrap() reads these sources in order
 * of rank, and setCode() later replaces and saves the result.
 */
#include "state/locale_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
using Env = QMap<QString, QString>;

DeviceLocale device(QString system, Env env)
{
    DeviceLocale d;
    // Both functions capture copies, so the device can outlive the arguments it was built from.
    d.systemLanguage = [system] { return system; };
    d.env = [env](const QString &name) -> std::optional<QString> {
        // A missing variable gives nullopt, while one set to an empty text gives that text. The
        // row with an empty LC_ALL depends on the difference.
        if (!env.contains(name))
            return std::nullopt;
        return env.value(name);
    };
    return d;
}
} // namespace

class LocaleStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;

private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void chosenLanguage_data()
    {
        QTest::addColumn<QString>("saved"); // empty: nothing saved
        QTest::addColumn<QString>("system");
        QTest::addColumn<Env>("environment");
        QTest::addColumn<QString>("expected");

        QTest::newRow("saved fr-CA") << "fr-CA" << "ja" << Env{{"LANG", "ko_KR.UTF-8"}} << "fr";
        // A saved choice wins even when it is unsupported: de becomes en, although the device
        // offers ja and fr.
        QTest::newRow("saved de gives English, device not asked") << "de" << "fr" << Env{{"LANG", "ja_JP.UTF-8"}} << "en";
        QTest::newRow("LANG ja over system fr") << "" << "fr" << Env{{"LANG", "ja_JP.UTF-8"}} << "ja";
        // LANG decides when it names a supported language other than English; with de, en or C the
        // system language is used instead.
        QTest::newRow("LANG de does not override system fr") << "" << "fr" << Env{{"LANG", "de_DE.UTF-8"}} << "fr";
        QTest::newRow("LANG en does not override system ko") << "" << "ko" << Env{{"LANG", "en_US.UTF-8"}} << "ko";
        QTest::newRow("LANG C") << "" << "es" << Env{{"LANG", "C"}} << "es";
        QTest::newRow("LANG posix any case") << "" << "zh" << Env{{"LANG", "PoSiX"}} << "zh";
        QTest::newRow("empty LC_ALL stops the search") << "" << "fr" << Env{{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}} << "fr";
        QTest::newRow("LC_ALL before LC_MESSAGES") << "" << "en" << Env{{"LC_ALL", "es_ES"}, {"LC_MESSAGES", "ja_JP"}} << "es";
        QTest::newRow("LC_MESSAGES before LANG") << "" << "en" << Env{{"LC_MESSAGES", "ko_KR"}, {"LANG", "ja_JP"}} << "ko";
        QTest::newRow("nothing set, system zh-Hant-TW") << "" << "zh-Hant-TW" << Env{} << "zh";
        QTest::newRow("unsupported system") << "" << "pt-BR" << Env{} << "en";
        QTest::newRow("empty saved text counts as none") << "" << "ja" << Env{} << "ja";
    }

    void chosenLanguage()
    {
        QFETCH(QString, saved);
        QFETCH(QString, system);
        QFETCH(Env, environment);
        QFETCH(QString, expected);
        env->preferences().setString("clm_ui_lang", saved);

        LocaleState state(device(system, environment));
        QCOMPARE(state.locale(), "en"); // until the bootstrap completes
        // The spy has to be in place before the bootstrap starts, or its one notification could be
        // missed.
        QSignalSpy changed(&state, &Observable::changed);
        TaskRunner boot(state.bootstrap());
        QVERIFY(boot.wait());
        QCOMPARE(state.locale(), expected);
        QCOMPARE(changed.count(), 1); // also when the language stays English
        QCOMPARE(state.s().lang(), expected);
    }

    void setCodeNormalisesSavesAndNotifies()
    {
        LocaleState state(device("en", {}));
        QSignalSpy changed(&state, &Observable::changed);
        TaskRunner set(state.setCode("zh_CN.UTF-8"));
        QVERIFY(set.wait());
        QCOMPARE(state.locale(), "zh");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(env->reopenPreferences().getString("clm_ui_lang", ""), "zh");

        // An unknown code falls back to English, and that fallback is saved like a real choice:
        // the restarted state below stays at en despite fr and ja.
        TaskRunner bad(state.setCode("klingon"));
        QVERIFY(bad.wait());
        QCOMPARE(state.locale(), "en");

        // A restart reads the saved choice.
        LocaleState restarted(device("fr", {{"LANG", "ja_JP"}}));
        TaskRunner boot(restarted.bootstrap());
        QVERIFY(boot.wait());
        QCOMPARE(restarted.locale(), "en");
    }
};

QTEST_GUILESS_MAIN(LocaleStateTest)
#include "test_locale_state.moc"
