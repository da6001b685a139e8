#pragma once
#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

#include <optional>

// The app's JSON values. QCborValue is used as the in-memory form because it
// keeps what QJsonValue loses: an integer stays apart from a real (3 vs 3.0)
// and a map keeps its keys in insertion order, which several files and wire
// messages need. Parsing and writing are our own (QJsonDocument would turn
// 3.0 into 3 and sort keys).
using JsonValue = QCborValue;
using JsonMap = QCborMap;
using JsonList = QCborArray;

class Json {
public:
    // Default cap on the size of a document we are willing to parse.
    static constexpr qsizetype kMaxDocumentBytes = 64 * 1024 * 1024;
    static constexpr int kMaxDepth = 256;

    // Parses any JSON value (a bare "text", 3 or null too); none when the text
    // is not exactly one JSON value, is nested too deeply or is too large.
    static std::optional<JsonValue> parse(const QByteArray &text, qsizetype maxBytes = kMaxDocumentBytes);

    // Reads one JSON string literal: `p` is on its opening quote and, on
    // success, ends just past the closing one. False on a malformed literal.
    // `canonical` (when given) is cleared unless the text is valid UTF-8 whose
    // only escapes are \" and \\, the form write() gives back.
    static bool readString(const char *&p, const char *end, QString &out, bool *canonical = nullptr);

    // Moves `p` past one JSON number literal; `real` tells whether it has a
    // fraction or an exponent. False on a malformed literal.
    static bool scanNumber(const char *&p, const char *end, bool &real);

    // Compact JSON text; map keys in their order, reals with a fraction (3.0).
    static QByteArray write(const JsonValue &value);

    static bool isInteger(const JsonValue &value) { return value.isInteger(); }
    static bool isNumber(const JsonValue &value) { return value.isInteger() || value.isDouble(); }
    static bool isAbsent(const JsonValue &value) { return value.isUndefined() || value.isNull(); }

    // The value as a user would read it: texts as they are, integers in
    // decimal, reals with at least one decimal place ("3.0", "215.6"),
    // true/false, "null", and compact JSON for lists and maps.
    static QString textForm(const JsonValue &value);

    // Field readers for records: they fail with TypeError naming the field
    // when a value has the wrong type or a required one is missing.
    static qint64 requireInt(const JsonMap &map, const QString &key);
    static QString requireString(const JsonMap &map, const QString &key);
    static JsonMap requireMap(const JsonMap &map, const QString &key);
    static std::optional<QString> optionalString(const JsonMap &map, const QString &key);
    static std::optional<qint64> optionalInt(const JsonMap &map, const QString &key);
    // A number (integer or real) truncated toward zero; none when absent or null.
    static std::optional<qint64> optionalTruncated(const JsonMap &map, const QString &key);
    static std::optional<bool> optionalBool(const JsonMap &map, const QString &key);

    // Builds a value from an optional: none becomes null.
    template<typename T>
    static JsonValue orNull(const std::optional<T> &value)
    {
        return value ? JsonValue(*value) : JsonValue(nullptr);
    }
};
