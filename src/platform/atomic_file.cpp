#include "atomic_file.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool AtomicFile::tryWrite(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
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
