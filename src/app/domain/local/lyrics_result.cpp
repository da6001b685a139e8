/*
 * Builds lyrics results from a bare text or from an LRCLIB record. Both ways run a text through
 * the LRC parser, and a result counts as synced exactly when that yields lines.
 */
#include "domain/local/lyrics_result.h"

#include "domain/local/timed_text_parser.h"
#include "platform/errors.h"

namespace {
// A text field of a record, trimmed; empty when absent or null.
QString trimmedField(const JsonMap &record, const QString &key)
{
    const JsonValue value = record.value(key);
    if (Json::isAbsent(value))
        return QString();
    if (!value.isString())
        throw TypeError(QStringLiteral("'%1' is not a string").arg(key));
    return value.toString().trimmed();
}
} // namespace

LyricsResult LyricsResult::fromText(QString source, QString text)
{
    LyricsResult result;
    result.source = std::move(source);
    // Parsing must come before the move below, which gives the text away.
    result.lines = TimedTextParser::parseLrc(text);
    result.text = std::move(text);
    result.synced = !result.lines.isEmpty();
    return result;
}

std::optional<LyricsResult> LyricsResult::fromLrclibRecord(const JsonMap &record, const QString &source)
{
    const QString synced = trimmedField(record, QStringLiteral("syncedLyrics"));
    const QString plain = trimmedField(record, QStringLiteral("plainLyrics"));
    // The fields are already trimmed, so lyrics of nothing but whitespace count as empty.
    if (synced.isEmpty() && plain.isEmpty())
        return std::nullopt;
    LyricsResult result;
    result.source = source;
    // Text prefers the plain field and lines prefer the synced one; when only one is filled, it
    // serves for both.
    result.text = plain.isEmpty() ? synced : plain;
    result.lines = TimedTextParser::parseLrc(synced.isEmpty() ? plain : synced);
    result.synced = !result.lines.isEmpty();
    return result;
}
