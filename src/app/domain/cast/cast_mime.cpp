#include "domain/cast/cast_mime.h"

#include <QHash>
#include <QUrl>

QString guessMimeFromUrl(const QString &url)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("ts"), QStringLiteral("video/mp2t")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("opus"), QStringLiteral("audio/ogg")},
        {QStringLiteral("wma"), QStringLiteral("audio/x-ms-wma")},
    };
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString path = parsed.isValid() ? parsed.path() : QString();
    if (path.isEmpty())
        return QStringLiteral("video/mp4");
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = (dot < 0 ? path : path.mid(dot + 1)).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}
