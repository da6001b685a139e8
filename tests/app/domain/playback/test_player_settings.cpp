// The cloud player's stored settings: defaults, bounds and what is written.
#include "domain/playback/player_settings.h"
#include "test_environment.h"

#include <QtTest>

#include <limits>

// Each test makes its own TestEnvironment, so it starts with nothing stored, and it must do so
// before the first load or store.
class PlayerSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        TestEnvironment env;
        const PlayerSettings s = PlayerSettings::load();
        QCOMPARE(s.userVolume, 0.85);
        QCOMPARE(s.crossfadeMs, 0);
        QCOMPARE(s.shuffle, false);
        QCOMPARE(s.repeat, QString("off"));
        QCOMPARE(s.rate, std::nullopt);
    }

    void storedValuesComeBack()
    {
        TestEnvironment env;
        PlayerSettings::storeUserVolume(0.4);
        PlayerSettings::storeCrossfadeMs(3000);
        PlayerSettings::storeShuffle(true);
        PlayerSettings::storeRepeat("one");
        PlayerSettings::storeRate(1.25);
        // Reopening between storing and loading makes the values come from what was written, not
        // from what was still held in memory.
        env.reopenPreferences();
        const PlayerSettings s = PlayerSettings::load();
        QCOMPARE(s.userVolume, 0.4);
        QCOMPARE(s.crossfadeMs, 3000);
        QCOMPARE(s.shuffle, true);
        QCOMPARE(s.repeat, QString("one"));
        QCOMPARE(s.rate, std::optional<double>(1.25));
        // Reads by the literal key, because renaming it would lose the rate that users have
        // already stored.
        QCOMPARE(env.preferences().getDouble("clm_cloud_rate"), std::optional<double>(1.25));
    }

    // Volume and crossfade are pulled to the nearest bound: 1.7 gives 1.0 and -5 gives 0. An
    // unknown repeat mode becomes "off", and a rate of 2.5 or 0.0 is dropped altogether instead of
    // being clamped.
    void outOfBounds()
    {
        TestEnvironment env;
        env.preferences().setDouble("clm_user_volume", 1.7);
        env.preferences().setInt("clm_crossfade_ms", 50000);
        env.preferences().setString("clm_repeat", "twice");
        env.preferences().setDouble("clm_cloud_rate", 2.5);
        PlayerSettings s = PlayerSettings::load();
        QCOMPARE(s.userVolume, 1.0);
        QCOMPARE(s.crossfadeMs, PlayerSettings::kMaxCrossfadeMs);
        QCOMPARE(s.repeat, QString("off"));
        QCOMPARE(s.rate, std::nullopt);
        // NaN has no nearest bound, as every ordered comparison with it is false, so the default
        // of 0.85 is used.
        env.preferences().setDouble("clm_user_volume", std::numeric_limits<double>::quiet_NaN());
        env.preferences().setInt("clm_crossfade_ms", -5);
        env.preferences().setDouble("clm_cloud_rate", 0.0);
        s = PlayerSettings::load();
        QCOMPARE(s.userVolume, 0.85);
        QCOMPARE(s.crossfadeMs, 0);
        QCOMPARE(s.rate, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(PlayerSettingsTest)
#include "test_player_settings.moc"
