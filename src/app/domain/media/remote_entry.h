#pragma once
#include <QString>

#include <QList>
#include <QPair>

#include <optional>

// One entry of a remote storage folder listing.
struct RemoteEntry {
    QString name;
    bool isDir = false;
    qint64 size = 0;
    bool isMedia = false;
};

// One file of a remote storage tree listing, kept under its relative path.
struct RemoteFileState {
    qint64 size = 0;
    std::optional<QString> modified;
    bool isDir = false;
};

// A tree listing in the reply's order: relative path → state.
using RemoteTree = QList<QPair<QString, RemoteFileState>>;
