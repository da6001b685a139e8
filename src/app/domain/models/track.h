#pragma once
#include "platform/json.h"

#include "platform/json.h"
#include <QString>

#include <optional>

// One catalogue track, as the backend, the players and the cache carry it.
class Track {
public:
    qint64 id = 0;
    QString title;
    QString artistName = QStringLiteral("Unknown");
    QString audioUrl;
    std::optional<QString> coverUrl;
    qint64 durationSec = 0;
    std::optional<QString> albumTitle;
    std::optional<qint64> albumId;
    std::optional<qint64> bpm;
    std::optional<qint64> bpmEstimate;
    std::optional<QString> ecoAudioUrl;
    std::optional<bool> isAiGenerated;
    std::optional<QString> moderationStatus;
    std::optional<QString> moderationRisk;
    std::optional<QString> moderationTags;
    qint64 playCount = 0;
    qint64 downloadCount = 0;
    std::optional<QString> source;
    std::optional<qint64> neteaseId;
    std::optional<QString> externalId;

    // Reads the backend's JSON; fails with TypeError for a present value of
    // the wrong type. Missing keys take their defaults.
    static Track fromJson(const JsonMap &map);
    // The 19 keys in their fixed order; "source" is not written.
    JsonMap toJson() const;
};
