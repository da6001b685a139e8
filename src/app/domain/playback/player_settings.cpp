/*
 * Reads and writes the player's settings under fixed preference keys. Bounds are enforced in
 * load() alone; the store methods write what they are given, so an unusable value is corrected at
 * the next load.
 */
#include "domain/playback/player_settings.h"

#include "platform/preferences.h"

#include <algorithm>
#include <cmath>

namespace {
// Changing a key orphans the value stored under it, and the setting falls back to its default.
const QString kUserVolume = QStringLiteral("clm_user_volume");
const QString kCrossfade = QStringLiteral("clm_crossfade_ms");
const QString kShuffle = QStringLiteral("clm_shuffle");
const QString kRepeat = QStringLiteral("clm_repeat");
const QString kRate = QStringLiteral("clm_cloud_rate");
} // namespace

PlayerSettings PlayerSettings::load()
{
    const Preferences &prefs = Preferences::instance();
    PlayerSettings s;
    const double volume = prefs.getDouble(kUserVolume, 0.85);
    // An infinite or NaN volume becomes 0.85, while a finite one is clamped: 1.4 reads as 1.
    s.userVolume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.85;
    // Clamping happens in 64 bits before the narrowing, so 5000000000 gives 12000 and not a
    // wrapped number.
    s.crossfadeMs = int(std::clamp<qint64>(prefs.getInt(kCrossfade, 0), 0, kMaxCrossfadeMs));
    s.shuffle = prefs.getBool(kShuffle, false);
    const QString repeat = prefs.getString(kRepeat, QStringLiteral("off"));
    s.repeat = repeat == QLatin1String("all") || repeat == QLatin1String("one") ? repeat : QStringLiteral("off");
    const std::optional<double> rate = prefs.getDouble(kRate);
    // A rate out of range is dropped, not clamped: 2.5 leaves the rate unset.
    if (rate && std::isfinite(*rate) && *rate > 0 && *rate <= 2)
        s.rate = *rate;
    return s;
}

void PlayerSettings::storeUserVolume(double volume) { Preferences::instance().setDouble(kUserVolume, volume); }

void PlayerSettings::storeCrossfadeMs(int ms) { Preferences::instance().setInt(kCrossfade, ms); }

void PlayerSettings::storeShuffle(bool on) { Preferences::instance().setBool(kShuffle, on); }

void PlayerSettings::storeRepeat(const QString &mode) { Preferences::instance().setString(kRepeat, mode); }

void PlayerSettings::storeRate(double rate) { Preferences::instance().setDouble(kRate, rate); }
