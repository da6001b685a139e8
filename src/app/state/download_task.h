#pragma once
#include "domain/models/track.h"

#include <QString>

#include <optional>

// Where a queued download stands: pending -> downloading -> done or error.
enum class DownloadTaskState { pending, downloading, done, error };

QString downloadTaskStateName(DownloadTaskState state);

// One download the user queued.
class DownloadTask {
public:
    Track track;
    qint64 id = 0; // 1, 2, 3, ... in the order queued
    DownloadTaskState state = DownloadTaskState::pending;
    qint64 bytes = 0; // size of the cached file once done
    std::optional<QString> error;
};
