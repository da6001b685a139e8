#pragma once
#include <QString>

// The keys of a remote tree listing name files below the listed folder; the
// sync tasks join them to local folders, so only plain relative paths pass.
class RemoteTreePath {
public:
    // Whether `path` is relative and stays inside its folder: not empty, not
    // rooted ("/" or "\"), no drive letter, no ".." segment, no NUL.
    static bool isSafe(const QString &path);
    // Throws FormatError naming the path when it is not safe.
    static void check(const QString &path);
};
