/*
 * Keeps the playback settings in memory and mirrors them to the preferences store. Each load
 * method reads the store once, guarded by its own flag; the setters change the member first and
 * then write, so a failed write costs only persistence. Setters leave the flags alone, so loads
 * belong before them: a first load that comes later replaces the member with the stored value. The
 * engine values are computed from memory alone.
 */
#include "domain/local/local_playback_prefs.h"

#include "platform/log.h"
#include "platform/preferences.h"

#include <algorithm>

namespace {
const QString kGaplessKey = QStringLiteral("clm_gapless");
const QString kBitPerfectKey = QStringLiteral("clm_bit_perfect");
const QString kHwdecKey = QStringLiteral("clm_hwdec");
const QString kRateKey = QStringLiteral("clm_rate");
} // namespace

bool LocalPlaybackPrefs::loadSwitches()
{
    if (m_switchesLoaded)
        return false;
    // Set before the read, so a read that throws is not tried again.
    m_switchesLoaded = true;
    try {
        const Preferences &prefs = Preferences::instance();
        // Both values go into locals first; if the second read throws, neither member has changed.
        const bool gapless = prefs.getBool(kGaplessKey, true);
        const bool bitPerfect = prefs.getBool(kBitPerfectKey, false);
        m_gapless = gapless;
        m_bitPerfect = bitPerfect;
        return true;
    } catch (...) {
        logSetAside(lcPlayback, "reading the gapless and bit-perfect preferences");
        return false;
    }
}

bool LocalPlaybackPrefs::loadHwdec()
{
    if (m_hwdecLoaded)
        return false;
    m_hwdecLoaded = true;
    try {
        m_hwdec = Preferences::instance().getString(kHwdecKey, QStringLiteral("auto"));
    } catch (...) {
        logSetAside(lcPlayback, "reading the hardware decoding preference");
        m_hwdec = QStringLiteral("auto");
    }
    // True after a failed read as well, since the mode was then settled as "auto".
    return true;
}

bool LocalPlaybackPrefs::loadRate()
{
    if (m_rateLoaded)
        return false;
    m_rateLoaded = true;
    try {
        const std::optional<double> stored = Preferences::instance().getDouble(kRateKey);
        // A stored 0.1 is taken as it is and raised only by engineRate(); a stored 3, or NaN, is
        // refused and leaves m_rate unchanged.
        if (stored && *stored > 0 && *stored <= 2) {
            m_rate = *stored;
            return true;
        }
    } catch (...) {
        logSetAside(lcPlayback, "reading the playback rate preference");
    }
    return false;
}

void LocalPlaybackPrefs::setGapless(bool on)
{
    m_gapless = on;
    try {
        Preferences::instance().setBool(kGaplessKey, on);
    } catch (...) {
        logSetAside(lcPlayback, "storing the gapless preference");
    }
}

void LocalPlaybackPrefs::setHwdec(const QString &mode)
{
    m_hwdec = mode == QLatin1String("auto") ? QStringLiteral("auto") : QStringLiteral("no");
    try {
        Preferences::instance().setString(kHwdecKey, m_hwdec);
    } catch (...) {
        logSetAside(lcPlayback, "storing the hardware decoding preference");
    }
}

void LocalPlaybackPrefs::setRate(double rate)
{
    // The clamped value is also the one stored: a request for 3.0 keeps and writes 2.0.
    m_rate = std::clamp(rate, 0.25, 2.0);
    try {
        Preferences::instance().setDouble(kRateKey, m_rate);
    } catch (...) {
        logSetAside(lcPlayback, "storing the playback rate preference");
    }
}

void LocalPlaybackPrefs::setBitPerfect(bool on, bool write)
{
    m_bitPerfect = on;
    if (!write)
        return;
    try {
        Preferences::instance().setBool(kBitPerfectKey, on);
    } catch (...) {
        logSetAside(lcPlayback, "storing the bit-perfect preference");
    }
}

double LocalPlaybackPrefs::engineRate() const { return std::clamp(m_rate, 0.25, 2.0); }

QString LocalPlaybackPrefs::hwdecValue() const
{
    // loadHwdec() keeps the stored text unchecked, so any mode other than "auto" is mapped to "no"
    // here again.
    return m_hwdec == QLatin1String("auto") ? QStringLiteral("auto") : QStringLiteral("no");
}

QString LocalPlaybackPrefs::gaplessValue() const { return m_gapless ? QStringLiteral("yes") : QStringLiteral("no"); }
