#pragma once
#include <QString>

#include <optional>

// The cloud player's settings kept in the preferences, with their bounds:
// the user's volume, the crossfade length, shuffle, repeat and the rate.
class PlayerSettings {
public:
    static constexpr int kMaxCrossfadeMs = 12000;

    double userVolume = 0.85;  // 0..1
    int crossfadeMs = 0;       // 0..kMaxCrossfadeMs
    bool shuffle = false;
    QString repeat = QStringLiteral("off"); // "off", "all" or "one"
    std::optional<double> rate;             // above 0, at most 2; none: keep the current

    // The stored settings; a value out of bounds, not a number or of an
    // unknown kind reads as its default.
    static PlayerSettings load();

    static void storeUserVolume(double volume);
    static void storeCrossfadeMs(int ms);
    static void storeShuffle(bool on);
    static void storeRepeat(const QString &mode);
    static void storeRate(double rate);
};
