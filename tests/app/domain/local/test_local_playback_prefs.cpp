// The local player's playback preferences: defaults, stored values, bounds,
// each read once.
#include "domain/local/local_playback_prefs.h"
#include "platform/preferences.h"
#include "test_environment.h"

#include <QtTest>

class LocalPlaybackPrefsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The return values differ with an empty store: the switches and hwdec report true for the
    // first load, while the rate reports true only when a stored value was taken.
    void defaultsWithNothingStored()
    {
        // The environment comes first because the preferences object is given no store of its own
        // to read from.
        TestEnvironment env;
        LocalPlaybackPrefs prefs;
        QVERIFY(prefs.loadSwitches());
        QVERIFY(prefs.loadHwdec());
        QVERIFY(!prefs.loadRate());
        QVERIFY(prefs.gapless());
        QVERIFY(!prefs.bitPerfect());
        QCOMPARE(prefs.hwdec(), QStringLiteral("auto"));
        QCOMPARE(prefs.rate(), 1.0);
        QCOMPARE(prefs.gaplessValue(), QStringLiteral("yes"));
        QCOMPARE(prefs.hwdecValue(), QStringLiteral("auto"));
    }

    void storedValuesAreReadOnce()
    {
        TestEnvironment env;
        Preferences &store = env.preferences();
        // Each value differs from its default, so a load that did nothing would show up below.
        store.setBool("clm_gapless", false);
        store.setBool("clm_bit_perfect", true);
        store.setString("clm_hwdec", "no");
        store.setDouble("clm_rate", 1.5);
        LocalPlaybackPrefs prefs;
        QVERIFY(prefs.loadSwitches());
        QVERIFY(prefs.loadHwdec());
        QVERIFY(prefs.loadRate());
        QVERIFY(!prefs.gapless());
        QVERIFY(prefs.bitPerfect());
        QCOMPARE(prefs.hwdec(), QStringLiteral("no"));
        QCOMPARE(prefs.rate(), 1.5);
        QCOMPARE(prefs.gaplessValue(), QStringLiteral("no"));

        // The store changes behind the object's back. The second loads must return false and keep
        // the first values, so a late load cannot undo what is already in use.
        store.setBool("clm_gapless", true);
        store.setDouble("clm_rate", 0.5);
        QVERIFY(!prefs.loadSwitches());
        QVERIFY(!prefs.loadHwdec());
        QVERIFY(!prefs.loadRate());
        QVERIFY(!prefs.gapless());
        QCOMPARE(prefs.rate(), 1.5);
    }

    void storedRate_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("engineRate");
        // A stored rate above 2.0 is refused and the default 1.0 stays; it is not pulled down to
        // the limit, as setRate does with 7.0.
        QTest::newRow("too fast") << 3.0 << false << 1.0 << 1.0;
        // A small positive rate is kept as stored, but the engine gets at least 0.25, so rate()
        // and engineRate() can differ.
        QTest::newRow("very slow") << 0.1 << true << 0.1 << 0.25;
        // Zero is refused too, so the lower bound for a stored rate is exclusive.
        QTest::newRow("zero") << 0.0 << false << 1.0 << 1.0;
        QTest::newRow("the top") << 2.0 << true << 2.0 << 2.0;
    }
    void storedRate()
    {
        QFETCH(double, stored);
        QFETCH(bool, taken);
        QFETCH(double, rate);
        QFETCH(double, engineRate);
        TestEnvironment env;
        env.preferences().setDouble("clm_rate", stored);
        LocalPlaybackPrefs prefs;
        QCOMPARE(prefs.loadRate(), taken);
        QCOMPARE(prefs.rate(), rate);
        QCOMPARE(prefs.engineRate(), engineRate);
    }

    void settersNormaliseAndWrite()
    {
        TestEnvironment env;
        LocalPlaybackPrefs prefs;
        // A value the setter does not accept becomes "no", and that normalised value is also what
        // reaches the store.
        prefs.setHwdec("vaapi");
        QCOMPARE(prefs.hwdec(), QStringLiteral("no"));
        // The setter clamps: 7.0 becomes 2.0, both in memory and in the store.
        prefs.setRate(7.0);
        QCOMPARE(prefs.rate(), 2.0);
        prefs.setGapless(false);
        prefs.setBitPerfect(true, true);
        const Preferences &store = env.preferences();
        QCOMPARE(store.getString("clm_hwdec"), std::optional<QString>("no"));
        QCOMPARE(store.getDouble("clm_rate"), std::optional<double>(2.0));
        QCOMPARE(store.getBool("clm_gapless"), std::optional<bool>(false));
        QCOMPARE(store.getBool("clm_bit_perfect"), std::optional<bool>(true));
    }

    // The filter chain stores bit-perfect itself where it is wired in.
    void bitPerfectLeftToTheFilterChain()
    {
        TestEnvironment env;
        LocalPlaybackPrefs prefs;
        // The second argument decides whether the value is written. With false it changes in
        // memory only, and the store must still have no entry at all, not a stored false.
        prefs.setBitPerfect(true, false);
        QVERIFY(prefs.bitPerfect());
        QCOMPARE(env.preferences().getBool("clm_bit_perfect"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(LocalPlaybackPrefsTest)
#include "test_local_playback_prefs.moc"
