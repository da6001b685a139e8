#pragma once
#include "platform/json.h"
#include <QString>

#include <optional>

// A radio-style channel. A queue the user plays is the pseudo channel with
// id 0, slug "queue" and the queue's label as its name.
class Channel {
public:
    qint64 id = 0;
    QString slug;
    QString name;
    std::optional<QString> description;
    std::optional<QString> coverUrl;
    std::optional<QString> genre;
    std::optional<QString> collection;

    // Fails with TypeError when a required key is missing or a value has the wrong type.
    static Channel fromJson(const JsonMap &map);
    static Channel queue(const QString &label);
    bool isQueue() const { return id == 0 && slug == QLatin1String("queue"); }
};
