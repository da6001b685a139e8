#pragma once
#include "domain/local/lyric_line.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Readers of lyrics and subtitle files into timed lines. The files come from
// anywhere: a malformed time, an unknown block or a broken line costs that
// line only. Every reader returns its lines sorted by start time (lines that
// start together keep the file's order); lines with no text are left out.
// Pure and free of I/O.
class TimedTextParser {
public:
    TimedTextParser() = delete;

    // The most bytes of a lyrics or subtitle file that are read at all.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // LRC: the first tag [m:ss], [mm:ss], [mm:ss.f], [mm:ss.ff] or
    // [mm:ss.fff] of each line gives its start (the fraction read as if
    // padded with zeros to milliseconds); the rest of the line, trimmed, is
    // its text. Lines without such a tag (metadata tags among them) are left
    // out; further tags on a line stay part of its text.
    static LyricLines parseLrc(const QString &text);

    // SubRip: blocks separated by blank lines, each with an optional number,
    // a time line "HH:MM:SS,mmm --> HH:MM:SS,mmm" and its text lines, which
    // are joined with line feeds after their markup (<i>, <font …>, {\an8})
    // is removed.
    static LyricLines parseSrt(const QString &text);

    // WebVTT: like SubRip with "[HH:]MM:SS.mmm" times and cue settings after
    // the end time; the header, NOTE, STYLE and REGION blocks are skipped;
    // tags are removed and the common character references decoded.
    static LyricLines parseVtt(const QString &text);

    // SubStation Alpha and Advanced SubStation: the Dialogue lines of the
    // [Events] section, read by its Format line (the standard field order
    // when there is none), with times "H:MM:SS.cc"; override blocks are
    // removed, \N and \n become line feeds and \h a space; drawings are left
    // out.
    static LyricLines parseAss(const QString &text);

    // The reader that suits a file extension (lower case, without the dot):
    // lrc and txt, srt, vtt, ass and ssa. Other extensions give no lines.
    static LyricLines parseForExtension(const QString &ext, const QString &text);

    // The text of a file's bytes: UTF-8 (with or without its byte order
    // mark), or UTF-16 or UTF-32 when their byte order mark says so. None
    // when the bytes are not valid in that encoding.
    static std::optional<QString> decode(const QByteArray &bytes);
};
