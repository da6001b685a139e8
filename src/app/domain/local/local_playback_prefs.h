#pragma once
#include <QString>

// The local player's playback settings and the preferences that keep them:
// gapless (clm_gapless), bit-perfect (clm_bit_perfect), hardware decoding
// (clm_hwdec) and rate (clm_rate). Each is read at most once per process; a
// store that cannot be read keeps the defaults, and a write that fails keeps
// the new value for this run.
class LocalPlaybackPrefs {
public:
    bool gapless() const { return m_gapless; }
    bool bitPerfect() const { return m_bitPerfect; }
    QString hwdec() const { return m_hwdec; }
    // The stored rate; a rate below 0.25 stays here but plays at engineRate().
    double rate() const { return m_rate; }

    // Reads gapless and bit-perfect the first time; true when they were read now.
    bool loadSwitches();
    // Reads the hardware decoding mode the first time ("auto" when absent or
    // unreadable); true when it was read now.
    bool loadHwdec();
    // Reads the rate the first time; true when a stored rate above 0 and at
    // most 2 was taken.
    bool loadRate();

    void setGapless(bool on);
    // "auto" stays "auto"; any other mode is "no".
    void setHwdec(const QString &mode);
    // Clamped to 0.25..2.0.
    void setRate(double rate);
    // Keeps the switch; `write` also stores it (when the filter chain does not).
    void setBitPerfect(bool on, bool write);

    // Values as the engine takes them.
    double engineRate() const;
    QString hwdecValue() const;
    QString gaplessValue() const;

private:
    bool m_gapless = true;
    bool m_bitPerfect = false;
    QString m_hwdec = QStringLiteral("auto");
    double m_rate = 1.0;
    bool m_switchesLoaded = false;
    bool m_hwdecLoaded = false;
    bool m_rateLoaded = false;
};
