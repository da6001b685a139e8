/*
 * Turns a loosely typed map into a reading with checked fields. read() takes each key through a
 * helper that tests the stored type first, so a missing key and a value of the wrong type end the
 * same way, in the field's default. Optional fields stay empty where the caller has to tell "not
 * given" from a real value.
 */
#include "now_playing_reading.h"

#include <cmath>

namespace {
// Tests the stored type, not whether it could be converted, so the number 5 is not taken as the
// text "5".
bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }
bool isBool(const QVariant &value) { return value.typeId() == QMetaType::Bool; }

QString text(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1String(key));
    return isText(value) ? value.toString() : QString();
}

bool flag(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1String(key));
    return isBool(value) && value.toBool();
}

// An integer is used as it is; a real is truncated toward zero.
std::optional<qint64> whole(const QVariant &value)
{
    if (!NowPlayingReading::isNumber(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double real = value.toDouble();
        // The limit lies just under 2^63, about 9.22e18, so the cast below cannot overflow. A
        // value of -2.7 becomes -2.
        if (!std::isfinite(real) || std::fabs(real) >= 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(real));
    }
    return value.toLongLong();
}

// One entry that is not a map empties the whole list; leaving out just that entry would shift the
// ones after it.
QVariantList mapsOnly(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList list = value.toList();
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return {};
    }
    return list;
}
} // namespace

bool NowPlayingReading::isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

double NowPlayingReading::secondsFromMs(const QVariant &value)
{
    if (!isNumber(value))
        return 0;
    const double ms = value.toDouble();
    // 1500 ms gives 1.5 s. Positive infinity is not caught here and stays infinite.
    if (std::isnan(ms) || ms < 0)
        return 0;
    return ms / 1000.0;
}

NowPlayingReading NowPlayingReading::read(const QVariantMap &map, bool scrubbing)
{
    NowPlayingReading r;
    r.progressOnly = flag(map, "progressOnly");
    // Trimmed before the test, so a title of spaces alone also gets the product title.
    r.title = text(map, "title").trimmed();
    if (r.title.isEmpty())
        r.title = QString::fromLatin1(kProductTitle);
    r.artist = text(map, "artist");
    r.album = text(map, "album");
    r.durationSec = secondsFromMs(map.value(QStringLiteral("durationMs")));
    r.playing = flag(map, "playing");
    const QVariant volume = map.value(QStringLiteral("volume"));
    if (isNumber(volume)) {
        const double v = volume.toDouble();
        r.volume = (std::isnan(v) || v < 0) ? 0.0 : (v > 1 ? 1.0 : v);
    }
    // Left empty during a drag, which differs from 0: a 0 would mean the start of the track.
    if (!scrubbing)
        r.positionSec = secondsFromMs(map.value(QStringLiteral("positionMs")));
    r.lyricLine = text(map, "lyricLine");
    r.queue = mapsOnly(map.value(QStringLiteral("queue")));
    r.queueIndex = whole(map.value(QStringLiteral("queueIndex"))).value_or(0);
    // On a progress update these fields keep their defaults because they were not read, so hiRes
    // being false says nothing about the track then.
    if (!r.progressOnly) {
        const QVariant artwork = map.value(QStringLiteral("artworkUrl"));
        if (isText(artwork))
            r.artworkUrl = artwork.toString();
        r.hiRes = flag(map, "hiRes");
        r.sampleRate = whole(map.value(QStringLiteral("sampleRate")));
    }
    return r;
}
