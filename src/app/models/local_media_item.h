#pragma once
#include <QString>

#include <optional>

// One local file or network stream the local player can open.
class LocalMediaItem {
public:
    QString path; // a local file path, or an http(s) URL
    QString title;
    std::optional<QString> artist;
    bool isVideo = false;
    qint64 durationMs = 0; // stored duration, 0 when unknown

    bool isNetwork() const;
    // The lower-case extension without the dot; for a network item taken from
    // the last path segment of its URL; empty when there is none.
    QString ext() const;
};
