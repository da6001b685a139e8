#pragma once
#include <QByteArray>
#include <QString>

// Whole-file writes that never leave a torn file: the bytes go to a temporary
// file beside the target, which is then renamed over it.
class AtomicFile {
public:
    // Writes `bytes` to `path`, creating the folder when needed. Fails with
    // PlainError (the file system's reason) and leaves any old file intact.
    static void write(const QString &path, const QByteArray &bytes);
    // Like write(), returning false instead of failing.
    static bool tryWrite(const QString &path, const QByteArray &bytes, QString *error = nullptr);
};
