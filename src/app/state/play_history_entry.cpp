/*
 * Converts one played track to and from JSON, with its time and position. Reading insists only on
 * the track: a bad time or position falls back, so an otherwise usable entry survives. Times are
 * written as local time without an offset and read back as such.
 */
#include "state/play_history_entry.h"

#include "platform/errors.h"
#include "platform/scheduler.h"

#include <cmath>

PlayHistoryEntry::PlayHistoryEntry(Track track, QDateTime playedAt, qint64 positionMs)
    : track(std::move(track)), playedAt(std::move(playedAt)), positionMs(positionMs)
{
}

PlayHistoryEntry PlayHistoryEntry::fromJson(const JsonMap &map)
{
    const JsonValue trackValue = map.value(QStringLiteral("track"));
    if (!trackValue.isMap())
        throw TypeError(QStringLiteral("history entry: \"track\" is not an object"));
    PlayHistoryEntry entry;
    entry.track = Track::fromJson(trackValue.toMap());

    const JsonValue at = map.value(QStringLiteral("played_at"));
    // Any value is taken in its text form; what does not read as a date-time
    // is replaced by the time of reading.
    if (!Json::isAbsent(at))
        entry.playedAt = parsePlayedAt(at.isString() ? at.toString() : Json::textForm(at));
    if (!entry.playedAt.isValid())
        entry.playedAt = QDateTime::fromMSecsSinceEpoch(Scheduler::instance().nowMs());

    const JsonValue position = map.value(QStringLiteral("position_ms"));
    // Fractions are cut toward zero, so 1234.9 becomes 1234. The bound stays below the qint64
    // maximum of about 9.22e18, beyond which the cast is undefined; other values leave the
    // default.
    if (position.isInteger())
        entry.positionMs = position.toInteger();
    else if (position.isDouble() && std::isfinite(position.toDouble()) && std::abs(position.toDouble()) < 9.0e18)
        entry.positionMs = qint64(std::trunc(position.toDouble()));
    return entry;
}

JsonMap PlayHistoryEntry::toJson() const
{
    JsonMap map;
    map.insert(QStringLiteral("track"), track.toJson());
    map.insert(QStringLiteral("played_at"), formatPlayedAt(playedAt));
    map.insert(QStringLiteral("position_ms"), positionMs);
    return map;
}

QString PlayHistoryEntry::formatPlayedAt(const QDateTime &at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime PlayHistoryEntry::parsePlayedAt(const QString &text)
{
    // Text with an offset or Z is converted to local time; unreadable text gives an invalid date,
    // which fromJson() replaces.
    const QDateTime at = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    return at.isValid() ? at.toLocalTime() : QDateTime();
}
