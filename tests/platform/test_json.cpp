/*
 * Pins down how JSON text is read and written: which input is refused, whether a number counts as
 * integer or real, and in what order keys come out. Parsing yields an empty optional for refused
 * input; accepted values are compared by their text form or by the bytes written back. The field
 * readers work on a parsed map and throw TypeError where a required field is absent or has the
 * wrong type.
 */
#include "platform/errors.h"
#include "platform/json.h"

#include <QtTest>

class JsonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseAnyValue_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("form");
        // b comes before a in the result too: keys keep the order they were read in, not a sorted
        // one.
        QTest::newRow("object") << QByteArray("{\"b\":1,\"a\":2}") << true << "{\"b\":1,\"a\":2}";
        QTest::newRow("bare text") << QByteArray("\"hi\"") << true << "hi";
        QTest::newRow("bare int") << QByteArray(" 3 ") << true << "3";
        QTest::newRow("bare real") << QByteArray("3.0") << true << "3.0";
        QTest::newRow("real") << QByteArray("215.6") << true << "215.6";
        // An exponent makes the number a real even when its value is whole: 3 times 100 prints as
        // 300.0.
        QTest::newRow("exponent") << QByteArray("3e2") << true << "300.0";
        // Twenty-one digits do not fit in 64 bits, so the value falls back to a double. That holds
        // about 17 significant digits, hence 12345678901234568 followed by four zeros.
        QTest::newRow("huge int") << QByteArray("123456789012345678901") << true << "123456789012345680000.0";
        QTest::newRow("null") << QByteArray("null") << true << "null";
        QTest::newRow("bool") << QByteArray("false") << true << "false";
        QTest::newRow("escapes") << QByteArray("\"a\\n\\u00e9\\ud83c\\udfb5\\\"\"") << true << "a\né🎵\"";
        QTest::newRow("repeated key") << QByteArray("{\"a\":1,\"a\":2}") << true << "{\"a\":2}";
        QTest::newRow("two values") << QByteArray("1 2") << false << "";
        QTest::newRow("trailing comma") << QByteArray("[1,]") << false << "";
        QTest::newRow("leading zero") << QByteArray("01") << false << "";
        QTest::newRow("truncated") << QByteArray("{\"a\":") << false << "";
        QTest::newRow("unterminated text") << QByteArray("\"abc") << false << "";
        QTest::newRow("raw control char") << QByteArray("\"a\x01\"") << false << "";
        QTest::newRow("garbage") << QByteArray("<html>") << false << "";
        QTest::newRow("empty") << QByteArray("") << false << "";
        QTest::newRow("too deep") << (QByteArray(300, '[') + QByteArray(300, ']')) << false << "";
    }

    void parseAnyValue()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QString, form);
        const auto value = Json::parse(text);
        QCOMPARE(value.has_value(), ok);
        // The form column means nothing for refused input, and an empty optional must not be
        // dereferenced.
        if (ok)
            QCOMPARE(Json::textForm(*value), form);
    }

    void integerIsToldFromReal()
    {
        QVERIFY(Json::isInteger(*Json::parse("3")));
        // One beyond 2 to the power 53, where doubles start to skip integers: read through a
        // double it would come back as -9007199254740992.
        QVERIFY(Json::isInteger(*Json::parse("-9007199254740993")));
        QCOMPARE(Json::parse("-9007199254740993")->toInteger(), Q_INT64_C(-9007199254740993));
        QVERIFY(!Json::isInteger(*Json::parse("3.0")));
        QVERIFY(!Json::isInteger(*Json::parse("3e2")));
        QVERIFY(!Json::isInteger(*Json::parse("\"3\"")));
    }

    // 101 bytes against a limit of 50. Leading blanks are legal around a JSON value, so only the
    // length can be the reason for the refusal.
    void parseRefusesOversizedInput() { QVERIFY(!Json::parse(QByteArray(100, ' ') + "1", 50)); }

    void writerKeepsInsertionOrderAndReals()
    {
        JsonMap o;
        o.insert(QStringLiteral("mode"), QStringLiteral("queue"));
        o.insert(QStringLiteral("track_id"), 7);
        o.insert(QStringLiteral("position_ms"), qint64(1500));
        // Written as 1.0 and not 1, so that reading it back gives a real again.
        o.insert(QStringLiteral("rate"), 1.0);
        o.insert(QStringLiteral("queue"), JsonList{1, 2.5, nullptr});
        o.insert(QStringLiteral("track_id"), 8); // an existing key keeps its place
        o.insert(QStringLiteral("label"), Json::orNull(std::optional<QString>()));
        QCOMPARE(Json::write(o), QByteArray("{\"mode\":\"queue\",\"track_id\":8,\"position_ms\":1500,\"rate\":1.0,\"queue\":[1,2.5,null],\"label\":null}"));
    }

    void writerEscapesAndRoundTrips()
    {
        const QString text = QStringLiteral("a\"b\\c\nd\te\x01 Solé 🎵");
        const QByteArray json = Json::write(JsonMap{{QStringLiteral("t"), text}});
        QCOMPARE(json, QByteArray("{\"t\":\"a\\\"b\\\\c\\nd\\te\\u0001 Sol\xc3\xa9 \xf0\x9f\x8e\xb5\"}"));
        QCOMPARE(Json::parse(json)->toMap().value(QStringLiteral("t")).toString(), text);
        const QByteArray nested = "{\"b\":3.0,\"a\":[1,{\"z\":true}],\"n\":-0.5}";
        QCOMPARE(Json::write(*Json::parse(nested)), nested);
    }

    void fieldReadersNameTheField()
    {
        const JsonMap map = Json::parse("{\"id\":\"7\",\"real\":3.0,\"n\":null}")->toMap();
        try {
            Json::requireInt(map, QStringLiteral("id"));
            QFAIL("expected TypeError");
        } catch (const TypeError &e) {
            QVERIFY(e.message().contains("\"id\""));
        }
        QVERIFY_THROWS_EXCEPTION(TypeError, Json::requireInt(map, QStringLiteral("real")));
        QVERIFY_THROWS_EXCEPTION(TypeError, Json::requireString(map, QStringLiteral("name")));
        // requireInt refused this same 3.0; the truncating reader accepts it and gives 3.
        QCOMPARE(Json::optionalTruncated(map, QStringLiteral("real")), std::optional<qint64>(3));
        QVERIFY(!Json::optionalString(map, QStringLiteral("n")));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "test_json.moc"
