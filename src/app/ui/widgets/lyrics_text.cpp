/*
 * Turns lyrics documents and their lines into the texts and timings that a view shows. Text fields
 * are read through trimmedText(), so a blank field counts as empty. The answer of
 * bilingualApplies() is the flag that lineTexts() and facts() take. For karaoke, karaokeSpan()
 * gives the length that karaokeToken() then divides among the tokens.
 */
#include "ui/widgets/lyrics_text.h"

#include "domain/api/lyrics_service.h"

#include <QHash>
#include <QStringList>

#include <cmath>

// A number is turned into text, a double with QString::number's default of six significant digits.
// A value of any other kind gives an empty string.
QString LyricsText::trimmedText(const JsonMap &map, const char *key)
{
    const JsonValue v = map.value(QLatin1String(key));
    if (v.isString())
        return v.toString().trimmed();
    if (v.isInteger())
        return QString::number(v.toInteger());
    if (v.isDouble())
        return QString::number(v.toDouble());
    return {};
}

bool LyricsText::bilingualApplies(const JsonMap &doc, bool bilingualSwitch)
{
    return bilingualSwitch && doc.value(QLatin1String("bilingual")).toBool() &&
           doc.value(QLatin1String("translated")).toBool();
}

// With original "Hola" and text "Hello", the result is {Hola, Hello} when the translation applies
// and {Hello, empty} when it doesn't. Equal texts are shown once.
LyricsText::Texts LyricsText::lineTexts(const JsonMap &line, bool applies)
{
    const QString o = trimmedText(line, "original");
    const QString x = trimmedText(line, "text");
    if (applies && !o.isEmpty() && !x.isEmpty() && o != x)
        return {o, x};
    return {x.isEmpty() ? o : x, QString()};
}

// Prefers the original, the reverse of the single-text case in lineTexts(), because the timing
// follows the sung words.
QString LyricsText::karaokeSource(const JsonMap &line)
{
    const QString o = trimmedText(line, "original");
    return o.isEmpty() ? trimmedText(line, "text") : o;
}

// One matching character anywhere is enough, so a mostly Latin line with a single Hebrew word
// counts as right to left.
bool LyricsText::textIsRtl(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x0591 && u <= 0x07FF) || u == 0x200F || (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF))
            return true;
    }
    return false;
}

QString LyricsText::facts(const JsonMap &doc, bool applies)
{
    QStringList items;
    const QString language = trimmedText(doc, "language");
    if (!language.isEmpty())
        items.append(QStringLiteral("src ") + language);
    const QString display = trimmedText(doc, "display_language");
    if (!display.isEmpty())
        items.append(QStringLiteral("show ") + display);
    if (applies)
        items.append(QStringLiteral("orig + translation"));
    const QString engine = trimmedText(doc, "engine");
    if (!engine.isEmpty())
        items.append(engine);
    return items.join(QStringLiteral(" · "));
}

QString LyricsText::builtinLabel(const QString &code)
{
    // Built once, on the first call. Keys match exactly, including case: "zh-Hans" has a label,
    // "zh-hans" gets an empty string.
    static const QHash<QString, QString> labels = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe (土耳其语)")},
        {QStringLiteral("kk"), QStringLiteral("Қазақша (哈萨克语)")},
        {QStringLiteral("mn"), QStringLiteral("Монгол (蒙古语)")},
        {QStringLiteral("bo"), QStringLiteral("བོད་ཡིག (藏语)")},
        {QStringLiteral("uy"), QStringLiteral("ئۇيغۇرچە (维吾尔语)")},
        {QStringLiteral("uz"), QStringLiteral("Oʻzbekcha (乌兹别克语)")},
    };
    return labels.value(code);
}

// `index` must be a valid position in `lines`; `startMs` may be null.
qint64 LyricsText::karaokeSpan(const JsonList &lines, int index, std::optional<qint64> trackEndMs, qint64 *startMs)
{
    const JsonMap line = lines.at(index).toMap();
    const qint64 start = LyricsService::lineStart(line).value_or(0);
    if (startMs)
        *startMs = start;
    // The track end serves the last line alone. An earlier line whose successor has no start is
    // left without a fallback.
    std::optional<qint64> fallback;
    if (index + 1 < lines.size())
        fallback = LyricsService::lineStart(lines.at(index + 1).toMap());
    else
        fallback = trackEndMs;
    // -1 marks "no end at all" (no end field and no fallback).
    const qint64 end = LyricsService::lineEnd(line, fallback.value_or(-1));
    const qint64 e = end < 0 ? start + 4000 : end;
    // A line from 10000 to 10200 gives 200, raised to 500. An end before the start gives a
    // negative length, which also becomes 500.
    return std::clamp<qint64>(e - start, 500, 60000);
}

int LyricsText::karaokeToken(qint64 elapsedMs, qint64 spanMs, int count)
{
    if (elapsedMs < 0 || count <= 0 || spanMs <= 0)
        return -1;
    // With 8 tokens over 4000 ms, 1500 ms gives 3. At 4000 ms the result is 8, which the clamp
    // holds at 7, so the last token stays lit after the span ends.
    const int c = int(std::floor(double(elapsedMs) / double(spanMs) * count));
    return std::clamp(c, 0, count - 1);
}
