/*
 * Compares the fast index reader with the generic JSON parser and pins down what it reports.
 * readIndex() runs the reader over a document and collects the header, each entry and the text
 * offered for reuse; generic() gives the slower reader's view of the same element. The tests then
 * cover agreement on values, which texts may be copied unchanged into the next save, the header
 * fields, and documents that must be refused as a whole.
 */
#include "domain/cache/cache_entry.h"
#include "domain/cache/cache_index_reader.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QtTest>

// Lets an entry travel through a test table as a QVariant; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(CacheEntry)

namespace {
// The two lists run in parallel. An empty optional marks an element that is no usable entry; an
// empty text marks one that a save must write afresh.
struct Read {
    bool wellFormed = false;
    CacheIndexReader::Header header;
    QList<std::optional<CacheEntry>> entries;
    QList<QByteArray> texts;
};

Read readIndex(const QByteArray &doc)
{
    Read out;
    out.wellFormed = CacheIndexReader::read(doc.constData(), doc.constData() + doc.size(), out.header,
                                            [&](std::optional<CacheEntry> e, QByteArrayView text) {
                                                out.entries << e;
                                                // Copied because the view may point into the
                                                // document, which is often a temporary that ends
                                                // with the caller's statement.
                                                out.texts << text.toByteArray();
                                            });
    return out;
}

// What the generic reader makes of one element of "entries".
std::optional<CacheEntry> generic(const JsonValue &value)
{
    if (!value.isMap())
        return std::nullopt;
    try {
        return CacheEntry::fromJson(value.toMap());
    } catch (const AppError &) {
        // A field of the wrong type costs this one element, not the whole list.
        return std::nullopt;
    }
}

// The fields follow from the id, so rows can pick a variant: 1 gives a full entry from "download"
// with 5000000001 bytes, while 6 gives an intro from "mesh:peer-6". Sizes lie beyond 32 bits on
// purpose.
CacheEntry sample(qint64 id)
{
    CacheEntry e;
    e.id = id;
    e.title = QStringLiteral("Song %1").arg(id);
    e.artistName = QStringLiteral("Artist");
    e.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    e.kind = id % 2 ? CacheKind::full : CacheKind::intro;
    e.bytes = 5000000000LL + id;
    e.fileName = QStringLiteral("%1.mp3").arg(id);
    e.coverUrl = QStringLiteral("/c/%1.png").arg(id);
    e.listenCount = id;
    e.lastPlayedMs = 1700000000000LL + id;
    e.cachedAtMs = 1700000000500LL + id;
    e.source = id % 3 ? QStringLiteral("download") : QStringLiteral("mesh:peer-") + QString::number(id);
    e.durationSec = 200;
    return e;
}
} // namespace

class CacheIndexReaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fast reader and the generic one agree on every element.
    void agreesWithTheGenericReader_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::newRow("written entry") << Json::write(sample(7).toJson());
        QTest::newRow("empty map") << QByteArray("{}");
        QTest::newRow("not a map") << QByteArray("[1,2]");
        QTest::newRow("a number") << QByteArray("42");
        QTest::newRow("reals truncated") << QByteArray("{\"id\": 3.9, \"bytes\": -2048.7, \"lastPlayedMs\": 1e3}");
        // The number is above 9223372036854775807, the largest qint64, so it cannot be kept as an
        // integer.
        QTest::newRow("huge integer becomes a real") << QByteArray("{\"id\": 1, \"bytes\": 123456789012345678901}");
        QTest::newRow("real out of range") << QByteArray("{\"id\": 1, \"bytes\": 1e300}");
        QTest::newRow("nulls take defaults") << QByteArray("{\"id\": null, \"title\": null, \"source\": null, \"coverUrl\": null, \"cachedAtMs\": null, \"lastPlayedMs\": 9}");
        QTest::newRow("wrong type title") << QByteArray("{\"id\": 1, \"title\": 5}");
        QTest::newRow("wrong type id") << QByteArray("{\"id\": \"1\"}");
        QTest::newRow("wrong type cover") << QByteArray("{\"id\": 1, \"coverUrl\": false}");
        QTest::newRow("unknown keys with nested values") << QByteArray("{\"x\": {\"a\": [1, {\"b\": null}]}, \"id\": 4, \"y\": \"z\", \"kind\": \"intro\"}");
        // The first title has the wrong type, but the entry must not be rejected before the later
        // value has replaced it.
        QTest::newRow("repeated key: last wins") << QByteArray("{\"id\": 1, \"title\": 5, \"title\": \"fine\"}");
        // The last two escapes are a surrogate pair and must join into one character.
        QTest::newRow("escapes") << QByteArray("{\"id\": 2, \"title\": \"a\\\"b\\\\c\\/d\\n\\u00e9\\ud83c\\udfb5\", \"fileName\": \"2.mp3\"}");
        // The letter a is written as \x61 because a hex escape takes in every hex digit that
        // follows, and would swallow a plain a.
        QTest::newRow("raw utf-8") << QByteArray("{\"id\": 2, \"artistName\": \"Mar\xc3\xad\x61 \xe2\x99\xaa\"}");
        QTest::newRow("invalid utf-8") << QByteArray("{\"id\": 2, \"title\": \"bad \xff\xfe bytes\"}");
        // The key spells "id" with an escape, so keys must be unescaped before they are matched.
        QTest::newRow("escaped key") << QByteArray("{\"i\\u0064\": 12}");
        QTest::newRow("unknown kind") << QByteArray("{\"id\": 1, \"kind\": \"weird\"}");
        QTest::newRow("white space everywhere") << QByteArray(" {\n \"id\" :\t8 ,\r\n \"kind\" : \"intro\" } ");
    }

    void agreesWithTheGenericReader()
    {
        QFETCH(QByteArray, element);
        const QByteArray doc = "{\"budgetBytes\":536870912,\"entries\":[" + element + "]}";
        const Read fast = readIndex(doc);
        QVERIFY(fast.wellFormed);
        const auto parsed = Json::parse(doc);
        QVERIFY(parsed);
        const JsonList list = parsed->toMap().value("entries").toArray();
        // Sizes are compared first, so that taking element 0 is valid.
        QCOMPARE(fast.entries.size(), list.size());
        QCOMPARE(fast.entries[0], generic(list.at(0)));
    }

    // An entry written by the index writer is recognised as such, so a save
    // can reuse its text; anything else is written afresh.
    void writtenTextIsKept_data()
    {
        QTest::addColumn<CacheEntry>("entry");
        QTest::newRow("plain") << sample(1);
        QTest::newRow("intro, mesh source") << sample(6);
        CacheEntry odd = sample(3);
        odd.id = -42;
        odd.title = QStringLiteral("Quote \" and back\\slash, tab\t, new\nline, \x01, é ♪ 🎵");
        odd.coverUrl.reset();
        odd.bytes = 0;
        odd.artistName.clear();
        QTest::newRow("odd texts") << odd;
    }

    void writtenTextIsKept()
    {
        QFETCH(CacheEntry, entry);
        const QByteArray text = Json::write(entry.toJson());
        // The same text twice shows that a kept text stops at its own closing brace and that the
        // second element does not depend on the first.
        const Read fast = readIndex("{\"entries\":[" + text + "," + text + "]}");
        QVERIFY(fast.wellFormed);
        QCOMPARE(fast.entries[0], std::optional<CacheEntry>(entry));
        // Texts with escapes other than \" and \\ are written afresh; the rest is kept.
        const bool plainEscapes = !entry.title.contains('\t') && !entry.title.contains('\n') && !entry.title.contains(QChar(1));
        QCOMPARE(fast.texts[0], plainEscapes ? text : QByteArray());
        QCOMPARE(fast.texts[1], fast.texts[0]);
    }

    // Each row makes one change that still leaves a readable entry but no longer the writer's
    // exact bytes. Reusing such text would carry the difference, an unknown key for instance, into
    // the next saved index.
    void otherTextsAreNotKept_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("a space") << QByteArray(",\"title\"") << QByteArray(", \"title\"");
        QTest::newRow("a real") << QByteArray("\"bytes\":5000000001") << QByteArray("\"bytes\":5000000001.0");
        QTest::newRow("minus zero") << QByteArray("\"durationSec\":200") << QByteArray("\"durationSec\":-0");
        QTest::newRow("escaped slash") << QByteArray("\"/media/") << QByteArray("\"\\/media/");
        QTest::newRow("unicode escape") << QByteArray("\"Artist\"") << QByteArray("\"\\u0041rtist\"");
        QTest::newRow("null title") << QByteArray("\"title\":\"Song 1\"") << QByteArray("\"title\":null");
        QTest::newRow("unknown kind") << QByteArray("\"kind\":\"full\"") << QByteArray("\"kind\":\"whole\"");
        QTest::newRow("extra key") << QByteArray("\"id\":1,") << QByteArray("\"id\":1,\"x\":1,");
        QTest::newRow("missing key") << QByteArray(",\"durationSec\":200") << QByteArray("");
        QTest::newRow("keys swapped") << QByteArray("\"title\":\"Song 1\",\"artistName\":\"Artist\"") << QByteArray("\"artistName\":\"Artist\",\"title\":\"Song 1\"");
    }

    void otherTextsAreNotKept()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QByteArray text = Json::write(sample(1).toJson());
        // Guards the row itself: if the writer's format changed, the replacement would do nothing
        // and the test would look at unaltered text.
        QVERIFY(text.contains(from));
        text.replace(from, to);
        const Read fast = readIndex("{\"entries\":[" + text + "]}");
        QVERIFY(fast.wellFormed);
        QVERIFY(fast.entries[0]);
        QCOMPARE(fast.texts[0], QByteArray());
    }

    void header()
    {
        const Read fast = readIndex("{\"hits\":2.5,\"x\":[{}],\"budgetBytes\":1073741824,\"misses\":\"no\",\"entries\":[]}");
        QVERIFY(fast.wellFormed);
        QCOMPARE(fast.header.budgetBytes, std::optional<JsonValue>(JsonValue(qint64(1073741824))));
        // Header values arrive as raw JSON values; the fraction is still there, and converting is
        // left to the caller.
        QCOMPARE(fast.header.hits, std::optional<JsonValue>(JsonValue(2.5)));
        // A counter of the wrong type is reported as present but null, which differs from a key
        // that is absent.
        QVERIFY(fast.header.misses && fast.header.misses->isNull());
        QVERIFY(fast.entries.isEmpty());
        QVERIFY(readIndex("{}").wellFormed);
        QVERIFY(readIndex("{\"entries\":{\"a\":1}}").wellFormed); // not a list: no entries
    }

    void malformedDocuments_data()
    {
        QTest::addColumn<QByteArray>("doc");
        const QByteArray good = "{\"budgetBytes\":536870912,\"entries\":[" + Json::write(sample(1).toJson()) + "]}";
        // Ten bytes less cuts the document inside its last key, durationSec.
        QTest::newRow("truncated") << good.left(good.size() - 10);
        QTest::newRow("trailing garbage") << good + "x";
        QTest::newRow("bad escape") << QByteArray("{\"entries\":[{\"title\":\"\\q\"}]}");
        QTest::newRow("control character") << QByteArray("{\"entries\":[{\"title\":\"a\x01\"}]}");
        // Unlike a repeated key within an entry, where the last value wins, a second entries list
        // makes the document malformed.
        QTest::newRow("repeated entries key") << QByteArray("{\"entries\":[],\"entries\":[]}");
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("empty") << QByteArray();
        // Nesting is limited, so 300 open lists are refused even though their brackets match.
        QTest::newRow("too deep") << "{\"entries\":[{\"x\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}]}";
    }

    void malformedDocuments()
    {
        QFETCH(QByteArray, doc);
        // Only the verdict counts here. Entries are handed over during reading, so a document
        // found malformed later may already have delivered some.
        QVERIFY(!readIndex(doc).wellFormed);
    }
};

QTEST_GUILESS_MAIN(CacheIndexReaderTest)
#include "test_cache_index_reader.moc"
