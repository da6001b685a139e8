#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;

// Lyrics of catalogue tracks: fetched from the backend, kept in the
// preferences store for seven days per track, language and UI language,
// translated by the backend's AI on request, and timed line by line and word
// by word for the lyrics views.
//
// A lyrics document is the JSON map the backend returns: "lines" (maps with
// "start_ms"/"start"/"t", "end_ms"/"end", "text" and "original"), "text",
// "ok", "translate_error", "language", "status", "bilingual", "translated",
// "engine" and "display_language". Keys this class does not know are kept.
// Inside the cache a document also carries "_cached_at".
//
// Every member is static; times are milliseconds.
class LyricsService {
public:
    LyricsService() = delete;

    // A cached document is used while it is at most this old.
    static constexpr qint64 kCacheMaxAgeMs = qint64(7) * 24 * 3600 * 1000;
    // The largest lyrics reply taken from the backend, and the largest JSON
    // text kept in the cache. Real lyrics, even a few thousand lines with
    // their translations and word timings, stay well below it; a larger reply
    // is a failed lookup, stopped as it arrives and never parsed.
    static constexpr qint64 kMaxDocumentBytes = 2 * 1024 * 1024;
    // The most lines a document may have: every position update of the
    // lyrics views looks through all of them.
    static constexpr qsizetype kMaxLines = 10000;
    // A start or end above this is milliseconds; up to it, seconds.
    static constexpr double kSecondsLimit = 10000;

    // Asks the backend for the lyrics of `trackId` in `lang` (a code or
    // "auto") for the UI language `uiLang`, and caches a usable answer. A
    // NetEase `track` is looked up by title, artist and duration; every other
    // track by its id. Backend failures reach the caller; nothing is cached
    // then. A reply over kMaxDocumentBytes or with more than kMaxLines lines
    // fails the same way. Never reads the cache.
    static QCoro::Task<JsonMap> fetch(ApiClient *api, QString lang, qint64 trackId, QString uiLang,
                                      std::optional<Track> track = std::nullopt);

    // The cached document without its time stamp; none when missing, expired
    // or over the size cap (the entry is then removed), or unreadable.
    static std::optional<JsonMap> readCache(qint64 trackId, const QString &lang, const QString &uiLang);
    // Stores the document with the time of caching. Refuses (false, nothing
    // stored) a document whose text would exceed kMaxDocumentBytes or that
    // has more than kMaxLines lines.
    static bool writeCache(qint64 trackId, const QString &lang, const QString &uiLang, const JsonMap &document);
    // Removes every cached document that readCache would remove, whatever
    // its track and languages: those cached more than seven days ago, those
    // without a readable time stamp and those over the size cap. Values that
    // are not JSON objects stay, as readCache leaves them. The values are
    // read on a worker. Returns how many entries went.
    static QCoro::Task<int> sweepCache();
    static QString cacheKey(qint64 trackId, const QString &lang, const QString &uiLang);
    // Whether the backend's answer may be kept: not marked failed ("ok":
    // false), no translation error, and at least one line.
    static bool cacheable(const JsonMap &document);

    // The document with each line's text translated into `targetLang` by the
    // backend; the sung text moves to "original". Fails with "No lyric lines"
    // when there is nothing to translate. Turns the bilingual display on.
    static QCoro::Task<JsonMap> aiTranslate(ApiClient *api, JsonMap document, QString targetLang);

    // Whether lyrics are shown with their translation (on unless turned off).
    static bool bilingualPref();
    static void setBilingualPref(bool on);

    // A line's start; none when it has no numeric one.
    static std::optional<qint64> lineStart(const JsonMap &line);
    // A line's end, else `fallbackMs`.
    static qint64 lineEnd(const JsonMap &line, qint64 fallbackMs);
    // The last line whose start is not after `positionMs`; -1 when none.
    static int activeIndex(qint64 positionMs, const JsonList &lines);

    // The word units of a line for word-by-word highlighting: single
    // characters in CJK text, whitespace-separated words otherwise. A
    // character is never split (emoji, characters outside the BMP).
    static QStringList tokenize(const QString &line);
    // Whether the text holds a CJK ideograph, kana or a Hangul syllable.
    static bool isCjk(const QString &text);
};
