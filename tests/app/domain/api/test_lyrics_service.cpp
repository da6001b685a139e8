// Lyrics: the backend requests, the seven-day cache on the manual clock, the
// AI translation and the timing and tokenising functions.
#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "domain/api/lyrics_service.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QtTest>

namespace {
// The product, 86,400,000, fits in an int before it is widened. Seven times it is then computed as
// qint64.
constexpr qint64 kDayMs = 24 * 3600 * 1000;
// The smallest document that gets cached: a non-empty list of lines and no error field. The
// "extra" key has no use of its own; comparing whole maps with it present shows that unknown
// fields survive the fetch and the cache.
const QByteArray kGoodLyrics = "{\"language\":\"en\",\"lines\":[{\"start_ms\":0,\"text\":\"a\"}],\"extra\":7}";

// Text that does not parse becomes a default JsonValue instead of stopping the test, so a typo in
// a literal shows up later as a failed comparison.
JsonMap map(const QByteArray &json) { return Json::parse(json).value_or(JsonValue()).toMap(); }
JsonList list(const QByteArray &json) { return Json::parse(json).value_or(JsonValue()).toArray(); }

FakeResponse jsonReply(const QByteArray &body, int status = 200) { return FakeResponse::text(body, status, "application/json"); }

// The source is spelled in mixed case on purpose: the lookup request is expected to carry
// "netease". Only the two ids vary, because they decide which external_id is sent.
Track netEaseTrack(std::optional<QString> externalId, std::optional<qint64> neteaseId)
{
    Track t;
    t.id = -5;
    t.title = "Cedar Smoke";
    t.artistName = "Mara Solé";
    t.durationSec = 36;
    t.source = "NetEase";
    t.externalId = externalId;
    t.neteaseId = neteaseId;
    return t;
}
} // namespace

// Each test registers canned replies on a local fake backend, runs a LyricsService coroutine to
// its end on the manual clock, then checks the returned document, the recorded requests and the
// stored preference. Qt Test runs init and cleanup around every data row, so replies, request log
// and fixture objects are not carried from one row to the next.
class LyricsServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;

    // Runs the task against this fixture's clock, so tests that call advance and the service's
    // coroutines share one time source. The outcome holds either a value or an error, and callers
    // check the error before they dereference the value.
    template<typename T>
    TaskOutcome<T> finish(QCoro::Task<T> task)
    {
        return finishOnClock(std::move(task), *clock);
    }

    // Reads the stored text directly instead of through readCache, which deletes expired entries
    // and would change the state being checked. A missing entry and an empty one both give an
    // empty string.
    QString cached(qint64 trackId, const QString &lang = "auto", const QString &ui = "en")
    {
        return env->preferences().getString(LyricsService::cacheKey(trackId, lang, ui), QString());
    }

private Q_SLOTS:
    // The order matters: the server must be listening before its base URL is handed to the client.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
    }
    // Tears down in the reverse order of init, so the client goes before the server it talks to,
    // and the environment with the preferences goes last.
    void cleanup()
    {
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    // The key is spelled out in full because entries already stored are found only by this exact
    // text. Any change to its form would leave them unreachable.
    void cacheKeyForm() { QCOMPARE(LyricsService::cacheKey(42, "auto", "en"), QStringLiteral("clm_lyrics_cache_v3_42_auto_en")); }

    // Both an absent track and a track from another source must take the by-id route; only a
    // NetEase track goes to the lookup.
    void catalogueTrackIsFetchedByIdAndCached()
    {
        server->on("GET", "/api/tracks/42/lyrics", jsonReply(kGoodLyrics));
        Track other;
        other.source = "jamendo";
        for (const std::optional<Track> &track : {std::optional<Track>(), std::optional<Track>(other)}) {
            // The log and the cache entry outlive one pass of the loop. Clearing both means that
            // the request count of 1 and the final cache hit can only come from this pass.
            server->clearLog();
            env->preferences().remove(LyricsService::cacheKey(42, "zh-Hans", "C++ x"));
            const auto outcome = finish(LyricsService::fetch(api.get(), "zh-Hans", 42, "C++ x", track));
            QVERIFY2(!outcome.error, qPrintable(errorText(outcome.error)));
            QCOMPARE(*outcome.value, map(kGoodLyrics));
            const QList<RecordedRequest> requests = server->requests();
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests[0].method, QStringLiteral("GET"));
            QCOMPARE(requests[0].path, QStringLiteral("/api/tracks/42/lyrics"));
            QCOMPARE(requests[0].queryValue("lang"), QStringLiteral("zh-Hans"));
            // The UI language holds plus signs and a space, so it arrives intact only if the query
            // is percent-encoded; a bare plus is commonly decoded as a space.
            QCOMPARE(requests[0].queryValue("ui_lang"), QStringLiteral("C++ x"));
            QCOMPARE(requests[0].queryValue("auto"), QStringLiteral("1"));
            QCOMPARE(LyricsService::readCache(42, "zh-Hans", "C++ x").value_or(JsonMap()), map(kGoodLyrics));
        }
    }

    // A non-empty external id wins over the NetEase id. An empty one counts as missing, so 77 is
    // sent as the text "77", and with neither id the field is still sent, as an empty string.
    void netEaseTrackIsLookedUp_data()
    {
        QTest::addColumn<std::optional<QString>>("externalId");
        QTest::addColumn<std::optional<qint64>>("neteaseId");
        QTest::addColumn<QString>("sent");
        QTest::newRow("external id") << std::optional<QString>("ext-9") << std::optional<qint64>(77) << "ext-9";
        QTest::newRow("empty external id, NetEase id") << std::optional<QString>("") << std::optional<qint64>(77) << "77";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<qint64>() << "";
    }
    void netEaseTrackIsLookedUp()
    {
        QFETCH(std::optional<QString>, externalId);
        QFETCH(std::optional<qint64>, neteaseId);
        QFETCH(QString, sent);
        server->on("POST", "/api/lyrics/lookup", jsonReply(kGoodLyrics));
        const auto outcome = finish(LyricsService::fetch(api.get(), "auto", -5, "en", netEaseTrack(externalId, neteaseId)));
        QVERIFY2(!outcome.error, qPrintable(errorText(outcome.error)));
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest r = server->requests().first();
        QCOMPARE(r.path, QStringLiteral("/api/lyrics/lookup"));
        const QByteArray expected = "{\"source\":\"netease\",\"title\":\"Cedar Smoke\",\"artist\":\"Mara Solé\",\"duration_sec\":36,"
                                    "\"external_id\":\"" + sent.toUtf8() + "\",\"lang\":\"auto\",\"ui_lang\":\"en\"}";
        // The two fallbacks differ on purpose: if neither text parsed, equal defaults would let
        // the comparison pass.
        QCOMPARE(Json::parse(r.body).value_or(JsonValue()), Json::parse(expected).value_or(JsonValue(1)));
        // The entry is filed under the track id given to fetch, not under the external id that was
        // sent.
        QVERIFY(LyricsService::readCache(-5, "auto", "en").has_value());
    }

    // A usable answer is cached; a failed, untranslated or empty one is
    // returned and not kept.
    void whatIsCached_data()
    {
        QTest::addColumn<bool>("netEase");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("kept");
        const QByteArray line = "[{\"start_ms\":0,\"text\":\"a\"}]";
        // The same rules are checked on both routes, so each reply appears once by id and once
        // through the lookup.
        for (bool netEase : {false, true}) {
            const char *kind = netEase ? "lookup: " : "by id: ";
            QTest::addRow("%susable", kind) << netEase << kGoodLyrics << true;
            QTest::addRow("%sok true", kind) << netEase << "{\"ok\":true,\"lines\":" + line + "}" << true;
            QTest::addRow("%sok false", kind) << netEase << "{\"ok\":false,\"lines\":" + line + "}" << false;
            QTest::addRow("%stranslate_error", kind) << netEase << "{\"translate_error\":\"quota\",\"lines\":" + line + "}" << false;
            // Any translate_error other than null blocks caching, even the value false. The null
            // in the next row counts as no error.
            QTest::addRow("%stranslate_error false", kind) << netEase << "{\"translate_error\":false,\"lines\":" + line + "}" << false;
            QTest::addRow("%stranslate_error null", kind) << netEase << "{\"translate_error\":null,\"lines\":" + line + "}" << true;
            QTest::addRow("%sno lines", kind) << netEase << QByteArray("{\"lines\":[],\"status\":\"none\"}") << false;
            QTest::addRow("%slines not a list", kind) << netEase << QByteArray("{\"lines\":\"x\"}") << false;
        }
        // This row exists for the lookup only, where a non-object reply becomes an empty document.
        // By id the same kind of reply is an error, which the failure test below covers.
        QTest::newRow("lookup: not an object") << true << QByteArray("[1,2]") << false;
    }
    void whatIsCached()
    {
        QFETCH(bool, netEase);
        QFETCH(QByteArray, reply);
        QFETCH(bool, kept);
        server->on("GET", "/api/tracks/7/lyrics", jsonReply(reply));
        server->on("POST", "/api/lyrics/lookup", jsonReply(reply));
        // Both routes serve the same reply, so the track alone picks the route. Its own id is -5,
        // yet the entry is looked for under 7, the id passed to fetch.
        const std::optional<Track> track = netEase ? std::optional<Track>(netEaseTrack("1", {})) : std::nullopt;
        const auto outcome = finish(LyricsService::fetch(api.get(), "auto", 7, "en", track));
        QVERIFY2(!outcome.error, qPrintable(errorText(outcome.error)));
        const JsonValue parsed = *Json::parse(reply);
        QCOMPARE(*outcome.value, parsed.isMap() ? parsed.toMap() : JsonMap());
        QCOMPARE(!cached(7).isEmpty(), kept);
    }

    void failuresReachTheCallerAndCacheNothing_data()
    {
        QTest::addColumn<bool>("netEase");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        // The body is a perfectly cacheable document, so the status code alone must cause the
        // error.
        QTest::newRow("by id: server error") << false << 500 << kGoodLyrics;
        QTest::newRow("lookup: not found") << true << 404 << kGoodLyrics;
        QTest::newRow("by id: not an object") << false << 200 << QByteArray("[{\"start_ms\":0}]");
    }
    void failuresReachTheCallerAndCacheNothing()
    {
        QFETCH(bool, netEase);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        server->on("GET", "/api/tracks/7/lyrics", jsonReply(reply, status));
        server->on("POST", "/api/lyrics/lookup", jsonReply(reply, status));
        const std::optional<Track> track = netEase ? std::optional<Track>(netEaseTrack("1", {})) : std::nullopt;
        const auto outcome = finish(LyricsService::fetch(api.get(), "auto", 7, "en", track));
        // Checked apart from the error, so that a task which never completed is not mistaken for
        // one that failed properly.
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        QVERIFY(cached(7).isEmpty());
    }

    // Exactly seven days still counts; a moment more and the entry goes, and
    // the caller's next fetch asks the backend again.
    void cacheLastsSevenDays_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("hit");
        QTest::newRow("fresh") << 0LL << true;
        // One minute short of the limit: 604,800,000 - 60,000 = 604,740,000 ms.
        QTest::newRow("6 days 23:59") << 7 * kDayMs - 60'000 << true;
        QTest::newRow("exactly 7 days") << 7 * kDayMs << true;
        QTest::newRow("7 days and 1 ms") << 7 * kDayMs + 1 << false;
        QTest::newRow("8 days") << 8 * kDayMs << false;
    }
    void cacheLastsSevenDays()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, hit);
        server->on("GET", "/api/tracks/9/lyrics", jsonReply(kGoodLyrics));
        QVERIFY(!finish(LyricsService::fetch(api.get(), "auto", 9, "en")).error);
        // The time stamp is stored inside the document itself. readCache strips it again, which is
        // why a hit below equals the original reply without the extra key.
        QVERIFY(cached(9).contains("_cached_at"));
        clock->advance(ageMs);

        const std::optional<JsonMap> doc = LyricsService::readCache(9, "auto", "en");
        QCOMPARE(doc.has_value(), hit);
        // This must follow the readCache call, since reading is what removes an expired entry;
        // advancing the clock alone deletes nothing.
        QCOMPARE(cached(9).isEmpty(), !hit);
        if (hit) {
            QCOMPARE(*doc, map(kGoodLyrics));
        } else {
            QVERIFY(!finish(LyricsService::fetch(api.get(), "auto", 9, "en")).error);
            // One request from the first fetch and one from this refetch. The new entry is stamped
            // with the advanced time, so the read that follows is a hit again.
            QCOMPARE(server->count("GET", "/api/tracks/9/lyrics"), 2);
            QVERIFY(LyricsService::readCache(9, "auto", "en").has_value());
        }
    }

    // Two kinds of miss: text that is not a JSON object is left in place, while an object whose
    // time stamp is missing or unreadable is deleted.
    void unusableCacheValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("stays");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("not JSON") << "{lines" << true;
        QTest::newRow("not an object") << "[1]" << true;
        QTest::newRow("no time stamp") << QString::fromUtf8(kGoodLyrics) << false;
        QTest::newRow("bad time stamp") << "{\"lines\":[],\"_cached_at\":\"yesterday\"}" << false;
        QTest::newRow("time stamp not text") << "{\"lines\":[],\"_cached_at\":5}" << false;
    }
    void unusableCacheValues()
    {
        QFETCH(QString, stored);
        QFETCH(bool, stays);
        const QString key = LyricsService::cacheKey(3, "auto", "en");
        env->preferences().setString(key, stored);
        QVERIFY(!LyricsService::readCache(3, "auto", "en").has_value());
        // Uses contains instead of the cached helper, because the "empty" row stores an empty
        // string, which the helper cannot tell from a removed key.
        QCOMPARE(env->preferences().contains(key), stays);
    }

    // A numeric start_ms wins and is truncated, so 900.9 gives 900. Otherwise start, or t when
    // start is absent or null, is read as milliseconds above 10000 and as seconds up to and
    // including it. Thus 10000.7 gives 10000 ms, while 10000 gives 10,000,000 ms. Seconds are
    // rounded: 1.0006 becomes 1000.6 and then 1001.
    void lineStart_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::newRow("start_ms") << QByteArray("{\"start_ms\":900}") << 900LL;
        QTest::newRow("start_ms real truncated") << QByteArray("{\"start_ms\":900.9,\"start\":1}") << 900LL;
        QTest::newRow("start seconds") << QByteArray("{\"start\":12.5}") << 12500LL;
        QTest::newRow("start seconds rounded") << QByteArray("{\"start\":1.0006}") << 1001LL;
        QTest::newRow("start milliseconds") << QByteArray("{\"start\":12000}") << 12000LL;
        QTest::newRow("start milliseconds real") << QByteArray("{\"start\":10000.7}") << 10000LL;
        QTest::newRow("t exactly 10000 is seconds") << QByteArray("{\"t\":10000}") << 10'000'000LL;
        QTest::newRow("t seconds") << QByteArray("{\"t\":3}") << 3000LL;
        QTest::newRow("start null, t") << QByteArray("{\"start\":null,\"t\":2}") << 2000LL;
        QTest::newRow("start wins over t") << QByteArray("{\"start\":1,\"t\":2}") << 1000LL;
        QTest::newRow("start_ms text falls back") << QByteArray("{\"start_ms\":\"900\",\"start\":4}") << 4000LL;
        QTest::newRow("start_ms text alone") << QByteArray("{\"start_ms\":\"900\"}") << -1LL;
        // Only an absent or null start gives way to t. A start of the wrong type ends the search
        // with no result.
        QTest::newRow("start text, t ignored") << QByteArray("{\"start\":\"1\",\"t\":2}") << -1LL;
        QTest::newRow("nothing") << QByteArray("{\"text\":\"a\"}") << -1LL;
    }
    void lineStart()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, expected);
        const std::optional<qint64> start = LyricsService::lineStart(map(line));
        QCOMPARE(start.value_or(-1), expected);
    }

    // Ends follow the same order and the same unit guess as starts: 2.25 is seconds and gives
    // 2250, 20000 is already milliseconds. With no usable end the caller's fallback, 777 here, is
    // returned and the line's own start is not consulted.
    void lineEnd_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("end_ms") << QByteArray("{\"end_ms\":1500,\"end\":9}") << 1500LL;
        QTest::newRow("end seconds") << QByteArray("{\"end\":2.25}") << 2250LL;
        QTest::newRow("end milliseconds") << QByteArray("{\"end\":20000}") << 20000LL;
        QTest::newRow("end_ms text falls back") << QByteArray("{\"end_ms\":\"1\",\"end\":1}") << 1000LL;
        QTest::newRow("fallback") << QByteArray("{\"start_ms\":5}") << 777LL;
    }
    void lineEnd()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, expected);
        QCOMPARE(LyricsService::lineEnd(map(line), 777), expected);
    }

    void activeIndex_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<int>("expected");
        // In milliseconds the starts are 0, 2500, 5000, none and 12000. The fourth line can never
        // be active but keeps its index, so the last line is 4, not 3.
        const QByteArray mixed = "[{\"start_ms\":0},{\"start\":2.5},{\"t\":5},{\"text\":\"no start\"},{\"start\":12000}]";
        QTest::newRow("before the first start") << QByteArray("[{\"start_ms\":1000},{\"start_ms\":2000}]") << 999LL << -1;
        QTest::newRow("no starts") << QByteArray("[{\"text\":\"a\"},{\"start\":\"x\"}]") << 99999LL << -1;
        QTest::newRow("empty") << QByteArray("[]") << 0LL << -1;
        // A line becomes active at exactly its start: 2500 <= 2500 gives index 1. At 11999 the
        // answer is still 2, because the line without a start is skipped.
        QTest::newRow("mixed units, at a start") << mixed << 2500LL << 1;
        QTest::newRow("mixed units, between") << mixed << 11999LL << 2;
        QTest::newRow("mixed units, last") << mixed << 12000LL << 4;
        QTest::newRow("unsorted: last qualifying wins") << QByteArray("[{\"start_ms\":3000},{\"start_ms\":1000},{\"start_ms\":9000}]") << 5000LL << 1;
    }
    void activeIndex()
    {
        QFETCH(QByteArray, lines);
        QFETCH(qint64, positionMs);
        QFETCH(int, expected);
        QCOMPARE(LyricsService::activeIndex(positionMs, list(lines)), expected);
    }

    // A line without CJK characters is split on whitespace. One CJK character switches the whole
    // line to one token per visible character with spaces dropped, so "hello" falls apart into
    // letters. Surrogate pairs, skin-tone modifiers and joined emoji must each stay in one token.
    void tokenize_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("spaces only") << "   \t " << QStringList();
        QTest::newRow("words") << "  one   two\tthree " << QStringList{"one", "two", "three"};
        QTest::newRow("CJK with a Latin word") << QString::fromUtf8("你好 hello") << QStringList{"你", "好", "h", "e", "l", "l", "o"};
        QTest::newRow("CJK with a surrogate pair") << QString::fromUtf8("中𠀀文") << QStringList{"中", QString::fromUtf8("𠀀"), "文"};
        QTest::newRow("kana with emoji") << QString::fromUtf8("あ😀い👍🏽") << QStringList{"あ", QString::fromUtf8("😀"), "い", QString::fromUtf8("👍🏽")};
        QTest::newRow("Hangul with a joined emoji") << QString::fromUtf8("한 👨‍👩‍👧") << QStringList{QString::fromUtf8("한"), QString::fromUtf8("👨‍👩‍👧")};
        QTest::newRow("emoji in Latin words") << QString::fromUtf8("go 🎵 on") << QStringList{"go", QString::fromUtf8("🎵"), "on"};
    }
    void tokenize()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, tokens);
        QCOMPARE(LyricsService::tokenize(line), tokens);
        // No token may begin or end in the middle of a surrogate pair. front and back need a
        // non-empty string, so this also relies on tokenize returning no empty tokens.
        for (const QString &t : LyricsService::tokenize(line))
            QVERIFY(!t.front().isLowSurrogate() && !t.back().isHighSurrogate());
    }

    // A single Han, kana or Hangul character anywhere in the text is enough.
    void isCjk()
    {
        QVERIFY(LyricsService::isCjk(QString::fromUtf8("a中")));
        QVERIFY(LyricsService::isCjk(QString::fromUtf8("カ")));
        QVERIFY(LyricsService::isCjk(QString::fromUtf8("한")));
        // The last character is a Han ideograph outside the Basic Multilingual Plane and does not
        // count. A line with only such ideographs is therefore split on spaces; the surrogate pair
        // row of the tokenize test splits by character because of its neighbours.
        QVERIFY(!LyricsService::isCjk(QString::fromUtf8("héllo 😀 𠀀")));
    }

    // Covers a reply that is shorter than the request and partly blank: two translations for three
    // lines, the second only spaces.
    void aiTranslate()
    {
        server->on("POST", "/api/lyrics/ai-translate", jsonReply("{\"lines\":[\"Hello \",\"  \"]}"));
        // Starts from off, so the check at the end proves that a successful translation turns the
        // preference on.
        LyricsService::setBilingualPref(false);
        const JsonMap doc = map("{\"language\":\"ja\",\"status\":\"ok\",\"lines\":["
                                "{\"start_ms\":1,\"text\":\" こんにちは \"},"
                                "{\"start_ms\":2,\"text\":\"x\",\"original\":\" 元 \"},"
                                "{\"start_ms\":3,\"text\":\"last\"}]}");
        const auto outcome = finish(LyricsService::aiTranslate(api.get(), doc, "en"));
        QVERIFY2(!outcome.error, qPrintable(errorText(outcome.error)));

        QCOMPARE(server->requests().size(), 1);
        // For each line the original is sent if there is one, otherwise the text, trimmed in both
        // cases. The source language comes from the document's language field.
        QCOMPARE(Json::parse(server->requests().first().body).value_or(JsonValue()),
                 Json::parse(QByteArray("{\"lines\":[\"こんにちは\",\"元\",\"last\"],\"source_lang\":\"ja\",\"target_lang\":\"en\"}")).value_or(JsonValue(1)));
        const JsonMap expected = map("{\"language\":\"ja\",\"status\":\"ok\",\"lines\":["
                                     "{\"start_ms\":1,\"text\":\"Hello \",\"original\":\"こんにちは\"},"
                                     "{\"start_ms\":2,\"text\":\"x\",\"original\":\" 元 \"},"
                                     "{\"start_ms\":3,\"text\":\"last\",\"original\":\"last\"}],"
                                     "\"text\":\"Hello \\n  \",\"bilingual\":true,\"translated\":true,"
                                     "\"engine\":\"deepseek-ai\",\"display_language\":\"en\"}");
        QCOMPARE(*outcome.value, expected);
        QVERIFY(LyricsService::bilingualPref());
        QVERIFY(cached(0).isEmpty());
    }

    void aiTranslateWithoutTextFailsBeforeAnyRequest()
    {
        LyricsService::setBilingualPref(false);
        // Neither document yields a line to send: the first has no lines at all, the second has
        // blank text, an empty original and an entry that is not an object.
        for (const QByteArray &doc : {QByteArray("{}"), QByteArray("{\"lines\":[{\"text\":\"  \"},{\"original\":\"\"},5]}")}) {
            const auto outcome = finish(LyricsService::aiTranslate(api.get(), map(doc), "en"));
            QVERIFY(outcome.error);
            QCOMPARE(errorText(outcome.error), QStringLiteral("No lyric lines"));
        }
        server->on("POST", "/api/lyrics/ai-translate", jsonReply("{\"detail\":\"busy\"}", 429));
        QVERIFY(finish(LyricsService::aiTranslate(api.get(), map(kGoodLyrics), "en")).error);
        // The log was not cleared after the loop, so a total of one, the rejected call just made,
        // also proves that the two documents above sent nothing.
        QCOMPARE(server->requests().size(), 1);
        // Neither kind of failure may switch the bilingual preference on.
        QVERIFY(!LyricsService::bilingualPref());
    }

    // With nothing stored the preference is on, which is why the first check must come before any
    // write. Off is stored as "0", and an unexpected value such as "yes" reads as on.
    void bilingualPref()
    {
        QVERIFY(LyricsService::bilingualPref());
        LyricsService::setBilingualPref(false);
        QCOMPARE(env->preferences().getString("clm_lyrics_bi", ""), QStringLiteral("0"));
        QVERIFY(!LyricsService::bilingualPref());
        env->preferences().setString("clm_lyrics_bi", "yes");
        QVERIFY(LyricsService::bilingualPref());
    }
};

// Provides a main with a QCoreApplication and no GUI. The moc file included after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LyricsServiceTest)
#include "test_lyrics_service.moc"
