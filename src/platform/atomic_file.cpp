#include "atomic_file.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool AtomicFile::tryWrite(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered: a short write (a full disk) shows in write()'s count. A
    // buffered write would only fail in the flush inside commit(), which
    // does not report it, and the truncated file would take the old one's place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void AtomicFile::write(const QString &path, const QByteArray &bytes)
{
    QString error;
    if (!tryWrite(path, bytes, &error))
        throw PlainError(QStringLiteral("Cannot write %1: %2").arg(QFileInfo(path).fileName(), error));
}
