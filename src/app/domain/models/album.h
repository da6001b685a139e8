#pragma once
#include "platform/json.h"
#include <QString>

#include <optional>

// An album summary.
class Album {
public:
    qint64 id = 0;
    QString title;
    QString ownerUsername;
    std::optional<QString> coverUrl;
    qint64 trackCount = 0;

    // Fails with TypeError when a required key is missing or a value has the wrong type.
    static Album fromJson(const JsonMap &map);
};
