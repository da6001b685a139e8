/*
 * Converts a track from a JSON object and back. Reading fills in defaults where values are absent,
 * and two local helpers handle fields that may arrive as either text or numbers. Writing uses the
 * same key names, so a written track can be read by fromJson() again.
 */
#include "track.h"

#include "platform/json.h"

#include <cmath>

namespace {
// Treats an absent key and an explicit null alike, as a null string; any other value goes through
// Json::textForm(), so a number is accepted where text is expected.
QString textOf(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull())
        return QString();
    return Json::textForm(v);
}

// Tries a whole number first because a double is exact only up to 2^53: "9007199254740993" would
// come back as 9007199254740992. Empty text fails both attempts and gives no value.
std::optional<qint64> parseNumber(const QString &text)
{
    bool ok = false;
    const qint64 whole = text.trimmed().toLongLong(&ok);
    if (ok)
        return whole;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    // Cuts toward zero: "12.9" gives 12 and "-3.7" gives -3.
    return qint64(std::trunc(d));
}
} // namespace

Track Track::fromJson(const QJsonObject &map)
{
    Track t;
    // An id of 0 can therefore also mean that none was given.
    t.id = Json::optionalTruncated(map, QStringLiteral("id")).value_or(0);
    t.title = textOf(map, QStringLiteral("title"));
    const QJsonValue artist = map.value(QStringLiteral("artist_name"));
    const QJsonValue fallback = map.value(QStringLiteral("artist"));
    // "artist" is consulted only when "artist_name" is absent or null. An empty "artist_name"
    // counts as given and stays empty.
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
    t.neteaseId = parseNumber(textOf(map, QStringLiteral("netease_id")));
    const QString external = textOf(map, QStringLiteral("external_id"));
    // Absent, null and empty all leave externalId unset, so a value there is never an empty
    // string.
    if (!external.isEmpty())
        t.externalId = external;
    return t;
}

OrderedJson Track::toJson() const
{
    OrderedJson out = OrderedJson::object();
    out.set(QStringLiteral("id"), id);
    out.set(QStringLiteral("title"), title);
    // Written under "artist_name" whichever key it was read from, so a filled-in "Unknown" is an
    // ordinary name when read again.
    out.set(QStringLiteral("artist_name"), artistName);
    out.set(QStringLiteral("audio_url"), audioUrl);
    out.set(QStringLiteral("cover_url"), coverUrl);
    out.set(QStringLiteral("duration_sec"), durationSec);
    out.set(QStringLiteral("album_title"), albumTitle);
    out.set(QStringLiteral("album_id"), albumId);
    out.set(QStringLiteral("bpm"), bpm);
    out.set(QStringLiteral("bpm_estimate"), bpmEstimate);
    out.set(QStringLiteral("eco_audio_url"), ecoAudioUrl);
    out.set(QStringLiteral("is_ai_generated"), isAiGenerated);
    out.set(QStringLiteral("moderation_status"), moderationStatus);
    out.set(QStringLiteral("moderation_risk"), moderationRisk);
    out.set(QStringLiteral("moderation_tags"), moderationTags);
    out.set(QStringLiteral("play_count"), playCount);
    out.set(QStringLiteral("download_count"), downloadCount);
    out.set(QStringLiteral("netease_id"), neteaseId);
    out.set(QStringLiteral("external_id"), externalId);
    return out;
}
