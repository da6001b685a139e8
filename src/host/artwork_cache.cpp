/*
 * Stores covers under names made from their URLs and trims the folder after each successful write.
 * The file type is read from the bytes, not from the URL; bytes of a type not listed here are
 * replaced by a PNG of the decoded image. The path just written is handed to the trim, which
 * spares it.
 */
#include "artwork_cache.h"

#include "platform/atomic_file.h"
#include "platform/log.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
QString extensionFor(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (format == "png" || format == "gif" || format == "webp" || format == "bmp")
        return QString::fromLatin1(format);
    // Empty tells store() to convert the image to PNG.
    return {};
}
} // namespace

ArtworkCache::ArtworkCache(QString folder, int keep) : m_folder(std::move(folder)), m_keep(keep)
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/artwork");
}

QString ArtworkCache::store(const QString &url, const QByteArray &bytes, const QImage &image)
{
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
    QString extension = extensionFor(bytes);
    QByteArray content = bytes;
    if (extension.isEmpty()) {
        // The PNG is written into content, which is a separate value, so the caller's bytes stay
        // as they were.
        QBuffer buffer(&content);
        content.clear();
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            return {};
        extension = QStringLiteral("png");
    }
    const QString path = QDir(m_folder).filePath(hash + QLatin1Char('.') + extension);
    QString error;
    if (!AtomicFile::tryWrite(path, content, &error)) {
        qCDebug(lcDesktop) << "Cover file not written:" << error;
        return {};
    }
    prune(path);
    return path;
}

void ArtworkCache::prune(const QString &current)
{
    // Matches the names store() gives, 40 hex digits and a type, so other files in the folder are
    // left alone.
    static const QRegularExpression coverName(QStringLiteral("^[0-9a-f]{40}\\.[a-z]+$"));
    const QString keepPath = QFileInfo(current).absoluteFilePath();
    const QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    int kept = 0;
    for (const QFileInfo &file : files) {
        if (!coverName.match(file.fileName()).hasMatch() || file.absoluteFilePath() == keepPath)
            continue;
        // The list is newest first, and the current file takes one place without being counted.
        // With m_keep = 8, seven others stay and the eighth and later go.
        if (++kept < m_keep)
            continue;
        QFile::remove(file.absoluteFilePath());
    }
}
