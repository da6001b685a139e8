#pragma once
#include "domain/local/lyric_line.h"
#include "platform/json.h"

#include <QString>

#include <optional>

// Lyrics found for a local item: the whole text and, when the text carries
// time tags, its timed lines.
struct LyricsResult {
    QString source; // "sidecar", "lrclib" or "lrclib-search"
    QString text;
    LyricLines lines; // sorted by time; empty when the text has no time tags
    bool synced = false;

    bool operator==(const LyricsResult &other) const = default;

    // A result of the given text, its lines read as LRC.
    static LyricsResult fromText(QString source, QString text);

    // A result built from one LRCLIB record ("syncedLyrics" and "plainLyrics",
    // each a string or null): the plain text is kept as the text when there
    // is one, the synced text gives the lines. None when both are empty.
    // Fails with TypeError when either field holds another kind of value.
    static std::optional<LyricsResult> fromLrclibRecord(const JsonMap &record, const QString &source);
};
