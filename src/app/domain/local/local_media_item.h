#pragma once
#include "platform/json.h"

#include <QString>

#include <optional>

// One local file or network stream the local player can open. An immutable
// value: change it through copyWith.
class LocalMediaItem {
public:
    QString path; // a file-system path, or the full URL text of a network item
    QString title;
    std::optional<QString> artist;
    std::optional<qint64> durationMs; // none until the player learns it
    bool isVideo = false;
    std::optional<QString> rootFolder; // the library folder a scan found it under

    // True exactly when the path contains "://".
    bool isNetwork() const;
    // The lower-case extension without the dot; for a network item taken from
    // the last path segment of its URL; empty when there is none.
    QString ext() const;

    // An item for a path or URL text: the title and artist from the file name
    // ("Artist - Title"), video by extension.
    static LocalMediaItem fromPath(const QString &path, std::optional<QString> rootFolder = std::nullopt);
    // Reads the library cache's form; fails with TypeError for a value of the
    // wrong type or a missing path.
    static LocalMediaItem fromJson(const JsonMap &map);
    // The seven keys in their fixed order, absent values as null.
    JsonMap toJson() const;

    LocalMediaItem copyWith(std::optional<qint64> durationMs = std::nullopt, std::optional<bool> isVideo = std::nullopt) const;

    bool operator==(const LocalMediaItem &other) const = default;
};
