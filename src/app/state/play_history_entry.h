#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

// One play of the history: the track as it was played, when (local time)
// and at which position.
class PlayHistoryEntry {
public:
    PlayHistoryEntry() = default;
    PlayHistoryEntry(Track track, QDateTime playedAt, qint64 positionMs = 0);

    // Reads one entry object: "track" must be an object (read with
    // Track::fromJson, whose TypeError passes through); an unreadable or
    // missing "played_at" becomes the current time; "position_ms" is a
    // number whose whole part is taken, 0 when absent.
    static PlayHistoryEntry fromJson(const JsonMap &map);
    // "track", "played_at", "position_ms", in this order.
    JsonMap toJson() const;

    // Local time without a zone, milliseconds always written
    // ("2026-03-29T01:30:00.000").
    static QString formatPlayedAt(const QDateTime &at);
    // ISO-8601 text in local time; a text with a zone or offset is moved to
    // local time. An invalid date-time when the text is not ISO-8601.
    static QDateTime parsePlayedAt(const QString &text);

    Track track;
    QDateTime playedAt;
    qint64 positionMs = 0;
};
