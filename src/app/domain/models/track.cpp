/*
 * Maps a track to and from JSON. Reading is lenient: id and counts default to 0, and several text
 * fields accept non-string values through their text form. Writing uses the same key names, so
 * fromJson can read the result back, though the source is lost on the way.
 */
#include "domain/models/track.h"

#include "platform/json.h"

#include <cmath>

namespace {
// Absent and null both give a null string; other values are turned into text rather than rejected.
QString textOf(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull())
        return QString();
    return Json::textForm(v);
}

// Tries a whole number first, so large ids keep every digit, which a double cannot hold beyond
// 2^53. Otherwise it parses a double and cuts the fraction: "12.9" gives 12 and "1e3" gives 1000.
// Empty or non-numeric text gives none.
std::optional<qint64> parseNumber(const QString &text)
{
    bool ok = false;
    const qint64 whole = text.trimmed().toLongLong(&ok);
    if (ok)
        return whole;
    const double d = text.trimmed().toDouble(&ok);
    // The bound sits just below 2^63 (about 9.22e18), since casting a double outside the qint64
    // range is undefined.
    if (!ok || !std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(d));
}
} // namespace

Track Track::fromJson(const JsonMap &map)
{
    Track t;
    t.id = Json::optionalTruncated(map, QStringLiteral("id")).value_or(0);
    t.title = textOf(map, QStringLiteral("title"));
    // "artist_name" wins over "artist" whenever it is present and not null, even if it is an empty
    // string; "Unknown" applies only when both are absent or null.
    const JsonValue artist = map.value(QStringLiteral("artist_name"));
    const JsonValue fallback = map.value(QStringLiteral("artist"));
    if (!artist.isUndefined() && !artist.isNull())
        t.artistName = Json::textForm(artist);
    else if (!fallback.isUndefined() && !fallback.isNull())
        t.artistName = Json::textForm(fallback);
    else
        t.artistName = QStringLiteral("Unknown");
    t.audioUrl = textOf(map, QStringLiteral("audio_url"));
    t.coverUrl = Json::optionalString(map, QStringLiteral("cover_url"));
    t.durationSec = Json::optionalTruncated(map, QStringLiteral("duration_sec")).value_or(0);
    t.albumTitle = Json::optionalString(map, QStringLiteral("album_title"));
    t.albumId = Json::optionalTruncated(map, QStringLiteral("album_id"));
    t.bpm = Json::optionalTruncated(map, QStringLiteral("bpm"));
    t.bpmEstimate = Json::optionalTruncated(map, QStringLiteral("bpm_estimate"));
    t.ecoAudioUrl = Json::optionalString(map, QStringLiteral("eco_audio_url"));
    t.isAiGenerated = Json::optionalBool(map, QStringLiteral("is_ai_generated"));
    t.moderationStatus = Json::optionalString(map, QStringLiteral("moderation_status"));
    t.moderationRisk = Json::optionalString(map, QStringLiteral("moderation_risk"));
    t.moderationTags = Json::optionalString(map, QStringLiteral("moderation_tags"));
    t.playCount = Json::optionalTruncated(map, QStringLiteral("play_count")).value_or(0);
    t.downloadCount = Json::optionalTruncated(map, QStringLiteral("download_count")).value_or(0);
    t.source = Json::optionalString(map, QStringLiteral("source"));
    // Going through text lets the id arrive as a number or as a string; text that does not parse
    // leaves it unset instead of failing the track.
    t.neteaseId = parseNumber(textOf(map, QStringLiteral("netease_id")));
    const QString external = textOf(map, QStringLiteral("external_id"));
    // An empty id counts as no id, so externalId never holds an empty string after reading.
    if (!external.isEmpty())
        t.externalId = external;
    return t;
}

JsonMap Track::toJson() const
{
    JsonMap out;
    out.insert(QStringLiteral("id"), id);
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("artist_name"), artistName);
    out.insert(QStringLiteral("audio_url"), audioUrl);
    // Optional fields are inserted even when unset, so the set of keys stays the same for each
    // track.
    out.insert(QStringLiteral("cover_url"), Json::orNull(coverUrl));
    out.insert(QStringLiteral("duration_sec"), durationSec);
    out.insert(QStringLiteral("album_title"), Json::orNull(albumTitle));
    out.insert(QStringLiteral("album_id"), Json::orNull(albumId));
    out.insert(QStringLiteral("bpm"), Json::orNull(bpm));
    out.insert(QStringLiteral("bpm_estimate"), Json::orNull(bpmEstimate));
    out.insert(QStringLiteral("eco_audio_url"), Json::orNull(ecoAudioUrl));
    out.insert(QStringLiteral("is_ai_generated"), Json::orNull(isAiGenerated));
    out.insert(QStringLiteral("moderation_status"), Json::orNull(moderationStatus));
    out.insert(QStringLiteral("moderation_risk"), Json::orNull(moderationRisk));
    out.insert(QStringLiteral("moderation_tags"), Json::orNull(moderationTags));
    out.insert(QStringLiteral("play_count"), playCount);
    out.insert(QStringLiteral("download_count"), downloadCount);
    out.insert(QStringLiteral("netease_id"), Json::orNull(neteaseId));
    out.insert(QStringLiteral("external_id"), Json::orNull(externalId));
    return out;
}
