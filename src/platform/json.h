#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Reading outside JSON. Unlike QJsonDocument alone, these accept a bare value
// at the top ("text", 3, null) and tell an integer from a real (3 from 3.0).
class Json {
public:
    // Default cap on the size of a document we are willing to parse.
    static constexpr qsizetype kMaxDocumentBytes = 64 * 1024 * 1024;

    // Parses any JSON value; none when the text is not JSON or is too large.
    static std::optional<QJsonValue> parse(const QByteArray &text, qsizetype maxBytes = kMaxDocumentBytes);

    // True for a number written without fraction or exponent that fits 64 bits.
    static bool isInteger(const QJsonValue &value);

    // The value as a user would read it: texts as they are, integers in
    // decimal, reals with at least one decimal place ("3.0", "215.6"),
    // true/false, "null", and compact JSON for lists and maps.
    static QString textForm(const QJsonValue &value);

    // Reads a required or optional field of a record and fails with TypeError
    // naming the field when the value has another type.
    static qint64 requireInt(const QJsonObject &map, const QString &key);
    static QString requireString(const QJsonObject &map, const QString &key);
    static QJsonObject requireObject(const QJsonObject &map, const QString &key);
    static std::optional<QString> optionalString(const QJsonObject &map, const QString &key);
    static std::optional<qint64> optionalInt(const QJsonObject &map, const QString &key);
    // A number (integer or real) truncated toward zero; none when absent or null.
    static std::optional<qint64> optionalTruncated(const QJsonObject &map, const QString &key);
    static std::optional<bool> optionalBool(const QJsonObject &map, const QString &key);
};
