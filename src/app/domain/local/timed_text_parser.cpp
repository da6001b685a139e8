/*
 * Turns the raw bytes of a lyrics or subtitle file into text, and such text into lines stamped
 * with a start in milliseconds. decode yields the QString that the parsers take, and
 * parseForExtension picks one of them by extension. SubRip and WebVTT share one block reader and
 * differ in their time pattern, their markup cleaning and the blocks they skip, while LRC and
 * SubStation Alpha are read line by line. Each parser gathers its lines in file order and sorts
 * them at the end. No state outlives a call except the compiled patterns.
 */
#include "domain/local/timed_text_parser.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {
// Lines of a text, whatever its line ends (LF, CRLF or a lone CR).
QStringList splitLines(const QString &text)
{
    // CRLF has to stand before the lone CR: otherwise each CRLF would count as two line ends, and
    // the empty line between them would look to parseCues like the end of a block.
    static const QRegularExpression ends(QStringLiteral("\r\n|\r|\n"));
    return text.split(ends);
}

// Milliseconds of a fraction written with one to three digits: "5" is 500,
// "05" is 50, "123" is 123; no digits count 0.
qint64 fractionMs(QStringView digits)
{
    if (digits.isEmpty())
        return 0;
    QString padded = digits.toString();
    while (padded.size() < 3)
        padded.append(QLatin1Char('0'));
    // The cut matters only for more than three digits, which the patterns in this file do not let
    // through.
    return padded.left(3).toLongLong();
}

// The sort is stable because std::sort may swap lines that share a start, such as a lyric and its
// translation both at 12000 ms.
void sortByTime(LyricLines &lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const LyricLine &a, const LyricLine &b) { return a.ms < b.ms; });
}

// Hours, minutes, seconds and fraction as a time; none when the minutes or
// seconds are 60 or more.
std::optional<qint64> clockMs(QStringView hours, QStringView minutes, QStringView seconds, QStringView fraction)
{
    // The hours are empty when a WebVTT time leaves them out: "01:02.500" is 62500 ms.
    const qint64 h = hours.isEmpty() ? 0 : hours.toLongLong();
    const qint64 m = minutes.toLongLong();
    const qint64 s = seconds.toLongLong();
    if (m >= 60 || s >= 60)
        return std::nullopt;
    // "1:02:03,5" gives 3600000 + 120000 + 3000 + 500 = 3723500. The patterns allow at most five
    // digits of hours, so the sum stays far inside 64 bits.
    return h * 3'600'000 + m * 60'000 + s * 1'000 + fractionMs(fraction);
}

// "HH:MM:SS,mmm" (a point is taken for the comma too).
std::optional<qint64> srtTime(const QString &text)
{
    // Anchored at both ends, so the caller has to trim the text first; anything left over around
    // the time makes it invalid.
    static const QRegularExpression time(QStringLiteral("^(\\d{1,5}):(\\d{1,2}):(\\d{1,2})[,.](\\d{1,3})$"));
    const QRegularExpressionMatch m = time.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return clockMs(m.capturedView(1), m.capturedView(2), m.capturedView(3), m.capturedView(4));
}

// "[HH:]MM:SS.mmm".
std::optional<qint64> vttTime(const QString &text)
{
    // Stricter than the SubRip pattern: minutes and seconds need two digits and the fraction
    // three, after a point. Group 1 stays empty without hours, which clockMs reads as 0.
    static const QRegularExpression time(QStringLiteral("^(?:(\\d{1,5}):)?(\\d{2}):(\\d{2})\\.(\\d{3})$"));
    const QRegularExpressionMatch m = time.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return clockMs(m.capturedView(1), m.capturedView(2), m.capturedView(3), m.capturedView(4));
}

// "H:MM:SS.cc".
std::optional<qint64> assTime(const QString &text)
{
    // The fraction may be missing. "0:00:05.25" is 5250 ms, because fractionMs pads hundredths to
    // thousandths.
    static const QRegularExpression time(QStringLiteral("^(\\d{1,5}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch m = time.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return clockMs(m.capturedView(1), m.capturedView(2), m.capturedView(3), m.capturedView(4));
}

// Trimmed, non-empty lines joined with line feeds.
QString joinLines(const QStringList &lines)
{
    // When nothing but blank lines comes in, the result is an empty string, which the callers take
    // as the sign to drop the cue.
    QStringList kept;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(QLatin1Char('\n'));
}

// `text` without its spans from `open` to the next `close`, each handed to
// `drop` first when given (a span it refuses stays). An unclosed span stays
// as text. Linear in the text: a line of a million "<" costs one pass.
QString removeSpans(const QString &text, QChar open, QChar close, const std::function<bool(QStringView)> &drop = {})
{
    QString out;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype begin = text.indexOf(open, from);
        // A missing opening and a missing closing character both leave -1 here, so one exit below
        // copies the rest of the text unchanged. Stopping at the first unclosed span is also what
        // keeps the work linear.
        const qsizetype end = begin < 0 ? -1 : text.indexOf(close, begin + 1);
        if (end < 0) {
            out.append(QStringView(text).mid(from));
            break;
        }
        const QStringView span = QStringView(text).mid(begin, end + 1 - begin);
        out.append(QStringView(text).mid(from, begin - from));
        // A refused span is put back with its delimiters, and the search goes on after it, not
        // inside it. With no `drop` each closed span goes: "a<b>c" becomes "ac".
        if (drop && !drop(span))
            out.append(span);
        from = end + 1;
    }
    return out;
}

QString plainSrt(const QString &line)
{
    // HTML-like tags, and the {\an8} overrides some SubRip files carry.
    const QString untagged = removeSpans(line, QLatin1Char('<'), QLatin1Char('>'));
    // Braces go only when a backslash follows the opening one: "{\an8}Hi" becomes "Hi", while
    // "{laughs}" stays as spoken text. The size test comes first so that at(1) is in range.
    return removeSpans(untagged, QLatin1Char('{'), QLatin1Char('}'),
                       [](QStringView span) { return span.size() > 1 && span.at(1) == QLatin1Char('\\'); });
}

QString plainVtt(const QString &tagged)
{
    // Tags go before the references are decoded. In the other order "&lt;b&gt;" would turn into
    // "<b>" and then vanish as a tag, though the file meant it as visible text.
    QString line = removeSpans(tagged, QLatin1Char('<'), QLatin1Char('>'));
    line.replace(QLatin1String("&lt;"), QLatin1String("<"));
    line.replace(QLatin1String("&gt;"), QLatin1String(">"));
    line.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    line.replace(QLatin1String("&lrm;"), QString(QChar(0x200E)));
    line.replace(QLatin1String("&rlm;"), QString(QChar(0x200F)));
    line.replace(QLatin1String("&quot;"), QLatin1String("\""));
    line.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand has to come last: "&amp;lt;" stands for the text "&lt;", and decoding it
    // earlier would let the "&lt;" replacement turn it into "<".
    line.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return line;
}

bool startsWithWord(const QString &line, QLatin1String word)
{
    // The word has to end there: "NOTE" and "NOTE draft" match, "NOTES" does not. The size
    // comparison guards the at() call when the line is just the word.
    return line.startsWith(word) && (line.size() == word.size() || line.at(word.size()).isSpace());
}

// The cues of a SubRip or WebVTT text: blocks between blank lines whose
// first "-->" line holds valid start and end times.
LyricLines parseCues(const QString &text, bool vtt)
{
    const QStringList lines = splitLines(text);
    LyricLines out;
    qsizetype i = 0;
    while (i < lines.size()) {
        while (i < lines.size() && lines.at(i).trimmed().isEmpty())
            ++i;
        // The block is the half-open range from `begin` to `i`. Since `i` is already past it, each
        // `continue` below moves on to the next block.
        const qsizetype begin = i;
        while (i < lines.size() && !lines.at(i).trimmed().isEmpty())
            ++i;
        // An empty range comes up only when trailing blank lines ran to the end of the text.
        if (begin == i)
            break;
        const QString first = lines.at(begin).trimmed();
        // The first line decides for the entire block, so an arrow inside a NOTE does not make a
        // cue. SubRip has no such blocks and skips the test.
        if (vtt && (startsWithWord(first, QLatin1String("WEBVTT")) || startsWithWord(first, QLatin1String("NOTE")) ||
                    startsWithWord(first, QLatin1String("STYLE")) || startsWithWord(first, QLatin1String("REGION"))))
            continue;
        // The time line is searched for, not expected at a fixed place, because a number or a cue
        // identifier may or may not stand above it. Lines before it are ignored, and a block
        // without an arrow is dropped.
        qsizetype timing = begin;
        while (timing < i && !lines.at(timing).contains(QLatin1String("-->")))
            ++timing;
        if (timing == i)
            continue;
        const QString line = lines.at(timing);
        const qsizetype arrow = line.indexOf(QLatin1String("-->"));
        const QString startText = line.left(arrow).trimmed();
        // The end time is the first word after the arrow: cue settings or
        // SubRip coordinates may follow it.
        static const QRegularExpression space(QStringLiteral("\\s"));
        const QString after = line.mid(arrow + 3).trimmed();
        // For "00:00:04.000 line:90%" the gap is at 12 and the end text is "00:00:04.000".
        const qsizetype gap = after.indexOf(space);
        const QString endText = gap < 0 ? after : after.left(gap);
        const std::optional<qint64> start = vtt ? vttTime(startText) : srtTime(startText);
        const std::optional<qint64> end = vtt ? vttTime(endText) : srtTime(endText);
        // The end time only proves that the cue is well formed; the line that is stored keeps the
        // start alone.
        if (!start || !end)
            continue;
        QStringList textLines;
        for (qsizetype k = timing + 1; k < i; ++k)
            textLines.append(vtt ? plainVtt(lines.at(k)) : plainSrt(lines.at(k)));
        const QString joined = joinLines(textLines);
        if (!joined.isEmpty())
            out.append({*start, joined});
    }
    sortByTime(out);
    return out;
}

// Splits `text` into at most `count` comma-separated fields; the last field
// keeps any further commas.
QStringList splitFields(const QString &text, qsizetype count)
{
    QStringList fields;
    qsizetype from = 0;
    // The loop leaves room for the final field: with a count of 3, "a,b,c,d" gives "a", "b" and
    // "c,d". Too few commas give fewer fields, which the caller has to check.
    while (fields.size() + 1 < count) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            break;
        fields.append(text.mid(from, comma - from));
        from = comma + 1;
    }
    fields.append(text.mid(from));
    return fields;
}

// Whether an override block switches drawing mode on (\p1 and up).
bool startsDrawing(QStringView block)
{
    // The digit is required, so "\p0", which ends a drawing, and "\pos(10,20)" do not match.
    static const QRegularExpression drawing(QStringLiteral("\\\\p[1-9]"));
    return drawing.match(block).hasMatch();
}

QStringList standardAssFormat()
{
    // Names are in lower case because parseAss lowers those of a Format line before looking them
    // up. Its starting indexes rely on this order too: "start" is at 1 and "text" is last.
    return {QStringLiteral("layer"),   QStringLiteral("start"),   QStringLiteral("end"),
            QStringLiteral("style"),   QStringLiteral("name"),    QStringLiteral("marginl"),
            QStringLiteral("marginr"), QStringLiteral("marginv"), QStringLiteral("effect"),
            QStringLiteral("text")};
}

bool hasPrefix(const QString &line, QLatin1String prefix)
{
    return line.startsWith(prefix, Qt::CaseInsensitive);
}
} // namespace

LyricLines TimedTextParser::parseLrc(const QString &text)
{
    // The pattern is not anchored, so the first tag counts wherever it stands and text ahead of it
    // is lost. "[ar:Name]" has no digits and does not match.
    static const QRegularExpression tag(QStringLiteral("\\[(\\d{1,2}):(\\d{2})(?:\\.(\\d{1,3}))?\\](.*)"));
    LyricLines out;
    for (const QString &raw : splitLines(text)) {
        const QString line = raw.trimmed();
        const QRegularExpressionMatch m = tag.match(line);
        if (!m.hasMatch())
            continue;
        const QString lineText = m.captured(4).trimmed();
        if (lineText.isEmpty())
            continue;
        // "[01:02.5]Hello" gives 60000 + 2000 + 500 = 62500 ms.
        const qint64 ms = m.capturedView(1).toLongLong() * 60'000 + m.capturedView(2).toLongLong() * 1'000 +
                          fractionMs(m.capturedView(3));
        out.append({ms, lineText});
    }
    sortByTime(out);
    return out;
}

LyricLines TimedTextParser::parseSrt(const QString &text) { return parseCues(text, false); }

LyricLines TimedTextParser::parseVtt(const QString &text) { return parseCues(text, true); }

// One pass over the lines with a little state: whether the current section is [Events], the field
// order, and where start and text stand in it. A Format line changes the order for the Dialogue
// lines after it, not for those before.
LyricLines TimedTextParser::parseAss(const QString &text)
{
    LyricLines out;
    bool inEvents = false;
    QStringList format = standardAssFormat();
    qsizetype startAt = 1;
    qsizetype textAt = format.size() - 1;
    for (const QString &raw : splitLines(text)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Any other section header switches reading off again, so the Format line of a styles
            // section cannot replace the order of the events.
            inEvents = line.compare(QLatin1String("[Events]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inEvents)
            continue;
        if (hasPrefix(line, QLatin1String("Format:"))) {
            format.clear();
            for (const QString &name : line.mid(7).split(QLatin1Char(',')))
                format.append(name.trimmed().toLower());
            // A name that is missing gives -1, and the Dialogue lines are then skipped until
            // another Format line names both fields.
            startAt = format.indexOf(QStringLiteral("start"));
            textAt = format.indexOf(QStringLiteral("text"));
            continue;
        }
        if (!hasPrefix(line, QLatin1String("Dialogue:")) || startAt < 0 || textAt < 0)
            continue;
        // The text may hold commas itself. With ten fields the split stops after nine commas, and
        // the rest stays together in the last one.
        const QStringList fields = splitFields(line.mid(9), format.size());
        // This also keeps both indexes below in range.
        if (fields.size() < format.size())
            continue;
        const std::optional<qint64> start = assTime(fields.at(startAt).trimmed());
        if (!start)
            continue;
        // Override blocks go; a drawing is no text at all.
        bool drawn = false;
        // The callback agrees to the removal of each block and, in passing, notes whether one of
        // them starts a drawing. A single such block drops the entire event, since what follows it
        // is shape commands.
        QString body = removeSpans(fields.at(textAt), QLatin1Char('{'), QLatin1Char('}'), [&drawn](QStringView block) {
            drawn = drawn || startsDrawing(block);
            return true;
        });
        if (drawn)
            continue;
        // These are the two characters backslash and letter as written in the file, turned into
        // real line feeds so that joinLines can trim each part and drop blank ones.
        body.replace(QLatin1String("\\N"), QLatin1String("\n"));
        body.replace(QLatin1String("\\n"), QLatin1String("\n"));
        body.replace(QLatin1String("\\h"), QLatin1String(" "));
        const QString joined = joinLines(body.split(QLatin1Char('\n')));
        if (!joined.isEmpty())
            out.append({*start, joined});
    }
    sortByTime(out);
    return out;
}

LyricLines TimedTextParser::parseForExtension(const QString &ext, const QString &text)
{
    // The comparison is exact, so "SRT" in capitals matches nothing and falls through to the empty
    // result.
    if (ext == QLatin1String("lrc") || ext == QLatin1String("txt"))
        return parseLrc(text);
    if (ext == QLatin1String("srt"))
        return parseSrt(text);
    if (ext == QLatin1String("vtt"))
        return parseVtt(text);
    if (ext == QLatin1String("ass") || ext == QLatin1String("ssa"))
        return parseAss(text);
    return {};
}

std::optional<QString> TimedTextParser::decode(const QByteArray &bytes)
{
    // `unit` is the byte size of one code unit, used to refuse a body that ends in the middle of
    // one.
    struct Mark {
        QByteArrayView bom;
        QStringConverter::Encoding encoding;
        int unit;
    };
    // UTF-32 first: its little-endian mark begins like UTF-16's.
    static const Mark marks[] = {
        {QByteArrayView("\xFF\xFE\x00\x00", 4), QStringConverter::Utf32LE, 4},
        {QByteArrayView("\x00\x00\xFE\xFF", 4), QStringConverter::Utf32BE, 4},
        {QByteArrayView("\xEF\xBB\xBF", 3), QStringConverter::Utf8, 1},
        {QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE, 2},
        {QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE, 2},
    };
    // Without a mark the bytes are taken as UTF-8 from the first one on. An empty file gives an
    // empty text, not none.
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    QByteArrayView body(bytes);
    int unit = 1;
    for (const Mark &mark : marks) {
        if (body.startsWith(mark.bom)) {
            encoding = mark.encoding;
            unit = mark.unit;
            body = body.sliced(mark.bom.size());
            break;
        }
    }
    // The mark is already cut off here: a UTF-16 body of 5 bytes leaves a remainder of 1 and is
    // refused.
    if (body.size() % unit != 0)
        return std::nullopt;
    // Stateless makes an incomplete sequence at the end an error; a stateful decoder would hold it
    // back and wait for more input.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    // The UTF-16 decoder lets an unpaired surrogate through.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is stepped over in one go below, so a low surrogate met here has no high
        // one before it.
        if (c.isLowSurrogate())
            return std::nullopt;
        if (c.isHighSurrogate()) {
            if (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())
                return std::nullopt;
            ++i;
        }
    }
    return text;
}
