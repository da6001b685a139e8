#pragma once
#include "platform/json.h"

#include <QString>

#include <optional>

// The text rules shared by the lyrics views: which texts of a line are shown,
// their direction, the facts line of a document, language labels and the
// karaoke timing of a line.
class LyricsText {
public:
    LyricsText() = delete;

    struct Texts {
        QString main;
        QString second; // empty: one text only
    };

    // Whether the document's translation is shown beside the sung text: the
    // document is bilingual and translated and the switch is on.
    static bool bilingualApplies(const JsonMap &doc, bool bilingualSwitch);
    // The main and second text of a line.
    static Texts lineTexts(const JsonMap &line, bool bilingualApplies);
    // The sung text a karaoke line is split from ("original", else "text").
    static QString karaokeSource(const JsonMap &line);
    // Right to left when the text holds a Hebrew, Arabic, Syriac or Thaana
    // character, a right-to-left mark or an Arabic presentation form.
    static bool textIsRtl(const QString &text);
    // "src en · show zh · orig + translation · engine" (empty items left out).
    static QString facts(const JsonMap &doc, bool bilingualApplies);
    // The built-in label of a language code; empty when it has none.
    static QString builtinLabel(const QString &code);

    // The karaoke span of line `index` in ms: from its start (zero when it has
    // none) to its end, else the next line's start, else `trackEndMs` for the
    // last line, else four seconds later; clamped to 0.5 … 60 s. `startMs`
    // receives the start.
    static qint64 karaokeSpan(const JsonList &lines, int index, std::optional<qint64> trackEndMs, qint64 *startMs);
    // The token being sung: floor(elapsed / span × count) within 0 … count−1,
    // −1 before the line starts or without tokens.
    static int karaokeToken(qint64 elapsedMs, qint64 spanMs, int count);

    static QString trimmedText(const JsonMap &map, const char *key);
};
