/*
 * Finds lyrics and subtitle files that share a media file's name. Both searches build candidate
 * paths in order of preference and stop at the first that fits, but they test differently: lyrics
 * must be read and decoded, a subtitle only has to exist as a regular file. Files that cannot be
 * used are passed over, so the caller sees either a result or none.
 */
#include "domain/local/sidecar_files.h"

#include "domain/local/local_file_access.h"
#include "domain/local/timed_text_parser.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>

namespace {
bool isRegularFile(const QString &path)
{
    // A pipe or a device is no file here: opening one could wait for ever.
    const QFileInfo info(path);
    return info.isFile();
}
} // namespace

const QStringList &SidecarFiles::lyricsExtensions()
{
    static const QStringList exts{QStringLiteral("lrc"), QStringLiteral("txt")};
    return exts;
}

const QStringList &SidecarFiles::subtitleExtensions()
{
    static const QStringList exts{QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"), QStringLiteral("ssa")};
    return exts;
}

QStringList SidecarFiles::candidates(const QString &mediaPath, const QStringList &exts)
{
    if (mediaPath.isEmpty() || mediaPath.contains(QLatin1String("://")))
        return {};
    const QString ext = localPathExtension(mediaPath);
    // "song.flac" with "lrc" becomes "song.lrc"; a name without an extension just gets the new one
    // appended.
    const QString stem = ext.isEmpty() ? mediaPath : mediaPath.left(mediaPath.size() - ext.size() - 1);
    QStringList out;
    out.reserve(exts.size());
    for (const QString &candidate : exts)
        out.append(stem + QLatin1Char('.') + candidate);
    return out;
}

std::optional<QString> SidecarFiles::readText(const QString &path)
{
    if (!isRegularFile(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcLocal) << "A sidecar file could not be opened:" << file.errorString();
        return std::nullopt;
    }
    if (file.size() > TimedTextParser::kMaxFileBytes) {
        qCDebug(lcLocal) << "A sidecar file of" << file.size() << "bytes is too large to read";
        return std::nullopt;
    }
    // The size read is bounded too: a file may grow between the two looks.
    const QByteArray bytes = file.read(TimedTextParser::kMaxFileBytes + 1);
    // One byte more than the limit was asked for, so a file that outgrew it shows up as too long
    // instead of being cut off silently.
    if (bytes.size() > TimedTextParser::kMaxFileBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return TimedTextParser::decode(bytes);
}

std::optional<LyricsResult> SidecarFiles::findLyrics(const QString &mediaPath)
{
    for (const QString &path : candidates(mediaPath, lyricsExtensions())) {
        std::optional<QString> text = readText(path);
        // The txt file is tried only when the lrc file gives no text; one that was read ends the
        // search even if none of its lines is timed.
        if (text)
            return LyricsResult::fromText(QStringLiteral("sidecar"), std::move(*text));
    }
    return std::nullopt;
}

std::optional<SubtitleResult> SidecarFiles::findSubtitle(const QString &mediaPath)
{
    for (const QString &path : candidates(mediaPath, subtitleExtensions())) {
        // Only the path is handed on, so the size limit and text decoding of readText() do not
        // apply to subtitles here.
        if (isRegularFile(path))
            return SubtitleResult{QStringLiteral("sidecar"), path};
    }
    return std::nullopt;
}
