#include "domain/api/lyrics_service.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scheduler.h"
#include "platform/worker_task.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString kCachePrefix = QStringLiteral("clm_lyrics_cache_v3_");
const QString kBilingualKey = QStringLiteral("clm_lyrics_bi");
const QString kCachedAt = QStringLiteral("_cached_at");
const QString kLines = QStringLiteral("lines");
const QString kText = QStringLiteral("text");
const QString kOriginal = QStringLiteral("original");

// A finite number as whole milliseconds, cut toward zero and kept in range.
std::optional<qint64> truncatedMs(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    constexpr double limit = 9.0e18;
    return qint64(std::trunc(std::clamp(value, -limit, limit)));
}

std::optional<double> number(const JsonValue &value)
{
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

// A start or end given as "start"/"t"/"end": above the limit milliseconds,
// else seconds.
std::optional<qint64> secondsOrMs(const JsonValue &value)
{
    if (value.isInteger() && value.toInteger() > LyricsService::kSecondsLimit)
        return value.toInteger();
    const std::optional<double> n = number(value);
    if (!n)
        return std::nullopt;
    if (*n > LyricsService::kSecondsLimit)
        return truncatedMs(*n);
    return truncatedMs(std::round(*n * 1000));
}

// A text field, trimmed; a missing or non-text value is empty.
QString trimmedText(const JsonMap &map, const QString &key) { return map.value(key).toString().trimmed(); }

// A reply element taken as text.
QString elementText(const JsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (Json::isAbsent(value))
        return QString();
    return Json::textForm(value);
}

bool isNetEase(const std::optional<Track> &track)
{
    return track && track->source && track->source->toLower() == QLatin1String("netease");
}

QString externalIdOf(const Track &track)
{
    if (track.externalId && !track.externalId->isEmpty())
        return *track.externalId;
    if (track.neteaseId)
        return QString::number(*track.neteaseId);
    return QString();
}

// The local time with its offset, so that reading it back does not depend on
// the time zone in force then.
QString isoLocal(qint64 ms)
{
    QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Whether a cached document is still good at `nowMs`: its time of caching
// reads as a date and time and lies at most seven days back.
bool cachedWithin(const JsonMap &document, qint64 nowMs)
{
    const QDateTime cachedAt = QDateTime::fromString(document.value(kCachedAt).toString(), Qt::ISODateWithMs);
    return cachedAt.isValid() && nowMs - cachedAt.toMSecsSinceEpoch() <= LyricsService::kCacheMaxAgeMs;
}

// A stored value over the size cap is never parsed (older versions kept
// replies of any size).
bool overCap(const QString &stored) { return stored.size() > LyricsService::kMaxDocumentBytes; }

// Whether the cache drops a stored value at `nowMs`, by the rule of readCache:
// an object that is expired or has no readable time stamp goes, and so does
// a value over the size cap; an empty value or one that is not a JSON object
// stays.
bool droppedAt(const QString &stored, qint64 nowMs)
{
    if (stored.isEmpty())
        return false;
    if (overCap(stored))
        return true;
    const std::optional<JsonValue> parsed = Json::parse(stored.toUtf8());
    if (!parsed || !parsed->isMap())
        return false;
    return !cachedWithin(parsed->toMap(), nowMs);
}

qsizetype lineCount(const JsonMap &document) { return document.value(kLines).toArray().size(); }

// The backend's reply for the track: a NetEase track is looked up by its
// title, artist and duration, any other by its id. A reply over the size cap
// is stopped as it arrives.
//
// The reply travels as a JsonValue, which moves: a JsonMap is copied at every
// step, and a copy left behind could free a refused document on this thread.
QCoro::Task<JsonValue> askBackend(ApiClient *api, QString lang, qint64 trackId, QString uiLang, std::optional<Track> track)
{
    if (isNetEase(track)) {
        JsonMap body;
        body.insert(QStringLiteral("source"), QStringLiteral("netease"));
        body.insert(QStringLiteral("title"), track->title);
        body.insert(QStringLiteral("artist"), track->artistName);
        body.insert(QStringLiteral("duration_sec"), track->durationSec);
        body.insert(QStringLiteral("external_id"), externalIdOf(*track));
        body.insert(QStringLiteral("lang"), lang);
        body.insert(QStringLiteral("ui_lang"), uiLang);
        JsonValue reply = co_await api->post(QStringLiteral("/api/lyrics/lookup"), JsonValue(body), LyricsService::kMaxDocumentBytes);
        if (!reply.isMap())
            co_return JsonValue(JsonMap());
        co_return std::move(reply);
    }
    const ApiClient::Query query{{QStringLiteral("lang"), lang},
                                 {QStringLiteral("ui_lang"), uiLang},
                                 {QStringLiteral("auto"), QStringLiteral("1")}};
    JsonValue reply = co_await api->get(QStringLiteral("/api/tracks/%1/lyrics").arg(trackId), query, LyricsService::kMaxDocumentBytes);
    if (!reply.isMap())
        throw TypeError(QStringLiteral("lyrics reply: expected a JSON object"));
    co_return std::move(reply);
}
} // namespace

QCoro::Task<JsonMap> LyricsService::fetch(ApiClient *api, QString lang, qint64 trackId, QString uiLang,
                                          std::optional<Track> track)
{
    std::optional<JsonValue> reply;
    try {
        reply.emplace(co_await askBackend(api, lang, trackId, uiLang, std::move(track)));
    } catch (const ReplyTooLargeError &) {
        throw PlainError(QStringLiteral("The lyrics are too large to show (over %1 MiB)").arg(kMaxDocumentBytes / (1024 * 1024)));
    }
    if (lineCount(reply->toMap()) > kMaxLines) {
        // So many lines take a while to free as well: that happens on a
        // worker too.
        QThreadPool::globalInstance()->start([refused = std::move(*reply)]() mutable { refused = JsonValue(); });
        throw PlainError(QStringLiteral("The lyrics have too many lines to show (over %1)").arg(kMaxLines));
    }
    const JsonMap document = reply->toMap();
    if (cacheable(document))
        writeCache(trackId, lang, uiLang, document);
    co_return document;
}

bool LyricsService::cacheable(const JsonMap &document)
{
    const JsonValue ok = document.value(QStringLiteral("ok"));
    if (ok.isFalse())
        return false;
    if (!Json::isAbsent(document.value(QStringLiteral("translate_error"))))
        return false;
    const JsonValue lines = document.value(kLines);
    return lines.isArray() && !lines.toArray().isEmpty();
}

QString LyricsService::cacheKey(qint64 trackId, const QString &lang, const QString &uiLang)
{
    return kCachePrefix + QString::number(trackId) + QLatin1Char('_') + lang + QLatin1Char('_') + uiLang;
}

bool LyricsService::writeCache(qint64 trackId, const QString &lang, const QString &uiLang, const JsonMap &document)
{
    if (lineCount(document) > kMaxLines) {
        qCDebug(lcApi) << "Lyrics of" << lineCount(document) << "lines are not cached";
        return false;
    }
    JsonMap stamped = document;
    stamped.insert(kCachedAt, isoLocal(Scheduler::instance().nowMs()));
    const QByteArray text = Json::write(stamped);
    if (text.size() > kMaxDocumentBytes) {
        qCDebug(lcApi) << "Lyrics of" << text.size() << "bytes are not cached";
        return false;
    }
    Preferences::instance().setString(cacheKey(trackId, lang, uiLang), QString::fromUtf8(text));
    return true;
}

std::optional<JsonMap> LyricsService::readCache(qint64 trackId, const QString &lang, const QString &uiLang)
{
    const QString key = cacheKey(trackId, lang, uiLang);
    const QString stored = Preferences::instance().getString(key, QString());
    if (stored.isEmpty())
        return std::nullopt;
    if (overCap(stored)) {
        Preferences::instance().remove(key);
        return std::nullopt;
    }
    const std::optional<JsonValue> parsed = Json::parse(stored.toUtf8());
    if (!parsed || !parsed->isMap())
        return std::nullopt;
    JsonMap document = parsed->toMap();
    if (cachedWithin(document, Scheduler::instance().nowMs())) {
        document.remove(kCachedAt);
        return document;
    }
    Preferences::instance().remove(key);
    return std::nullopt;
}

QCoro::Task<int> LyricsService::sweepCache()
{
    QPointer<Preferences> prefs(&Preferences::instance());
    QHash<QString, QString> entries;
    for (const QString &key : prefs->keys()) {
        if (!key.startsWith(kCachePrefix))
            continue;
        if (std::optional<QString> value = prefs->getString(key); value && !value->isEmpty())
            entries.insert(key, *value);
    }
    if (entries.isEmpty())
        co_return 0;
    const qint64 nowMs = Scheduler::instance().nowMs();
    std::function<QStringList()> pick = [entries, nowMs]() {
        QStringList dropped;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (droppedAt(it.value(), nowMs))
                dropped.append(it.key());
        }
        return dropped;
    };
    const QStringList dropped = co_await runOnWorker(*QThreadPool::globalInstance(), std::move(pick));
    if (!prefs || prefs != &Preferences::instance())
        co_return 0;
    int removed = 0;
    for (const QString &key : dropped) {
        // A track cached again meanwhile keeps its new entry.
        if (prefs->getString(key) != entries.value(key))
            continue;
        prefs->remove(key);
        ++removed;
    }
    if (removed > 0)
        qCDebug(lcApi) << "Removed" << removed << "expired lyrics from the cache";
    co_return removed;
}

QCoro::Task<JsonMap> LyricsService::aiTranslate(ApiClient *api, JsonMap document, QString targetLang)
{
    const JsonList lines = document.value(kLines).toArray();
    JsonList sources;
    bool anyText = false;
    for (const JsonValue &value : lines) {
        const JsonMap line = value.toMap();
        const QString original = trimmedText(line, kOriginal);
        const QString source = original.isEmpty() ? trimmedText(line, kText) : original;
        anyText = anyText || !source.isEmpty();
        sources.append(source);
    }
    if (!anyText)
        throw ApiException(QStringLiteral("No lyric lines"));

    const QString language = document.value(QStringLiteral("language")).toString();
    JsonMap body;
    body.insert(kLines, sources);
    body.insert(QStringLiteral("source_lang"), language.isEmpty() ? QStringLiteral("en") : language);
    body.insert(QStringLiteral("target_lang"), targetLang);
    const JsonValue reply = co_await api->post(QStringLiteral("/api/lyrics/ai-translate"), JsonValue(body));
    const JsonMap replyMap = reply.toMap();
    QStringList translated;
    for (const JsonValue &element : replyMap.value(kLines).toArray())
        translated.append(elementText(element));

    JsonList newLines;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        JsonMap line = lines.at(i).toMap();
        if (trimmedText(line, kOriginal).isEmpty())
            line.insert(kOriginal, trimmedText(line, kText));
        if (i < translated.size() && !translated.at(i).trimmed().isEmpty())
            line.insert(kText, translated.at(i));
        newLines.append(line);
    }
    const QString engine = replyMap.value(QStringLiteral("engine")).toString();
    JsonMap result = document;
    result.insert(kLines, newLines);
    result.insert(kText, translated.join(QLatin1Char('\n')));
    result.insert(QStringLiteral("bilingual"), true);
    result.insert(QStringLiteral("translated"), true);
    result.insert(QStringLiteral("engine"), engine.isEmpty() ? QStringLiteral("deepseek-ai") : engine);
    result.insert(QStringLiteral("display_language"), targetLang);
    setBilingualPref(true);
    co_return result;
}

bool LyricsService::bilingualPref() { return Preferences::instance().getString(kBilingualKey, QString()) != QLatin1String("0"); }

void LyricsService::setBilingualPref(bool on)
{
    Preferences::instance().setString(kBilingualKey, on ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<qint64> LyricsService::lineStart(const JsonMap &line)
{
    const JsonValue startMs = line.value(QStringLiteral("start_ms"));
    if (startMs.isInteger())
        return startMs.toInteger();
    if (startMs.isDouble()) {
        if (const std::optional<qint64> ms = truncatedMs(startMs.toDouble()))
            return ms;
    }
    JsonValue start = line.value(QStringLiteral("start"));
    if (Json::isAbsent(start))
        start = line.value(QStringLiteral("t"));
    return secondsOrMs(start);
}

qint64 LyricsService::lineEnd(const JsonMap &line, qint64 fallbackMs)
{
    const JsonValue endMs = line.value(QStringLiteral("end_ms"));
    if (endMs.isInteger())
        return endMs.toInteger();
    if (endMs.isDouble()) {
        if (const std::optional<qint64> ms = truncatedMs(endMs.toDouble()))
            return *ms;
    }
    return secondsOrMs(line.value(QStringLiteral("end"))).value_or(fallbackMs);
}

int LyricsService::activeIndex(qint64 positionMs, const JsonList &lines)
{
    int active = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<qint64> start = lineStart(lines.at(i).toMap());
        if (start && *start <= positionMs)
            active = int(i);
    }
    return active;
}

bool LyricsService::isCjk(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF))
            return true;
    }
    return false;
}

QStringList LyricsService::tokenize(const QString &line)
{
    const QString text = line.trimmed();
    QStringList tokens;
    if (text.isEmpty())
        return tokens;
    if (!isCjk(text)) {
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        return text.split(whitespace, Qt::SkipEmptyParts);
    }
    // One token per character as the reader sees it: a surrogate pair, an
    // emoji with its modifiers or a letter with its combining marks stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype to = graphemes.position();
        const QString character = text.mid(from, to - from);
        if (!character.trimmed().isEmpty())
            tokens.append(character);
        from = to;
    }
    return tokens;
}
