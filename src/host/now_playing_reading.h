#pragma once
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One "updateNowPlaying" map as the host reads it: every key optional, each
// value type-tested, anything absent or of another type giving its default.
struct NowPlayingReading {
    bool progressOnly = false;
    QString title;              // trimmed; never empty
    QString artist;
    QString album;
    double durationSec = 0;     // never negative
    // Absent while the user drags a position slider: the position stays.
    std::optional<double> positionSec;
    bool playing = false;
    std::optional<double> volume; // within 0..1; absent keeps the volume
    QString lyricLine;
    QVariantList queue;         // maps only; otherwise empty
    qint64 queueIndex = 0;
    // Read on full updates only.
    std::optional<QString> artworkUrl;
    bool hiRes = false;
    std::optional<qint64> sampleRate;

    static NowPlayingReading read(const QVariantMap &map, bool scrubbing);

    // Whether `value` is a number of the channel (an integer or a real, not a boolean).
    static bool isNumber(const QVariant &value);
    // Milliseconds from the channel as seconds: negative or NaN gives 0.
    static double secondsFromMs(const QVariant &value);
};

inline constexpr const char *kProductTitle = "Calimora Music";
