#pragma once
#include "domain/local/lyrics_result.h"
#include "domain/local/subtitle_result.h"

#include <QString>
#include <QStringList>

#include <optional>

// Lyrics and subtitle files kept beside a media file under the same name
// ("song.flac" has "song.lrc", "song.srt", …). Every function here touches
// the file system and may block: callers run them off the UI thread.
class SidecarFiles {
public:
    SidecarFiles() = delete;

    // The extensions looked for, in order of preference.
    static const QStringList &lyricsExtensions();   // lrc, txt
    static const QStringList &subtitleExtensions(); // srt, vtt, ass, ssa

    // The paths in the media file's folder with its name, without its
    // extension, and each of `exts`. None for a network item's URL.
    static QStringList candidates(const QString &mediaPath, const QStringList &exts);

    // The text of a file: none when it is missing, not a regular file (a
    // folder, a pipe, a device), larger than TimedTextParser::kMaxFileBytes,
    // unreadable, or not text in a known encoding.
    static std::optional<QString> readText(const QString &path);

    // The lyrics of the first lyrics candidate whose text can be read, as
    // source "sidecar" with its lines read as LRC.
    static std::optional<LyricsResult> findLyrics(const QString &mediaPath);

    // The first subtitle candidate that is a regular file, as source "sidecar".
    static std::optional<SubtitleResult> findSubtitle(const QString &mediaPath);
};
