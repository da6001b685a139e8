#pragma once
#include <QString>

// A subtitle file found for a local item.
struct SubtitleResult {
    QString source; // "sidecar"
    QString path;   // the subtitle file

    bool operator==(const SubtitleResult &other) const = default;
};
