#include "json.h"

#include "errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>

std::optional<QJsonValue> Json::parse(const QByteArray &text, qsizetype maxBytes)
{
    if (text.size() > maxBytes)
        return std::nullopt;
    // Wrapping the text in a list lets QJsonDocument read bare values. A text
    // such as `1],[2` would read as two items and is refused.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

bool Json::isInteger(const QJsonValue &value)
{
    // QJsonValue keeps integers and reals apart internally; its QVariant shows it.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

QString Json::textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        if (isInteger(value))
            return QString::number(value.toInteger());
        const double d = value.toDouble();
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
        if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
            s += QStringLiteral(".0");
        return s;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

namespace {
[[noreturn]] void wrongType(const QString &key, const char *expected, const QJsonValue &value)
{
    static const char *names[] = {"null", "bool", "number", "string", "list", "map"};
    const int t = int(value.type());
    const char *got = (t >= 0 && t <= 5) ? names[t] : "undefined";
    if (value.isUndefined())
        throw TypeError(QStringLiteral("missing required field \"%1\"").arg(key));
    throw TypeError(QStringLiteral("field \"%1\": expected %2, got %3").arg(key, QLatin1String(expected), QLatin1String(got)));
}

bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }
} // namespace

qint64 Json::requireInt(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (!isInteger(v))
        wrongType(key, "integer", v);
    return v.toInteger();
}

QString Json::requireString(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (!v.isString())
        wrongType(key, "string", v);
    return v.toString();
}

QJsonObject Json::requireObject(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (!v.isObject())
        wrongType(key, "map", v);
    return v.toObject();
}

std::optional<QString> Json::optionalString(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        wrongType(key, "string", v);
    return v.toString();
}

std::optional<qint64> Json::optionalInt(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (absent(v))
        return std::nullopt;
    if (!isInteger(v))
        wrongType(key, "integer", v);
    return v.toInteger();
}

std::optional<qint64> Json::optionalTruncated(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isDouble())
        wrongType(key, "number", v);
    if (isInteger(v))
        return v.toInteger();
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        wrongType(key, "number in range", v);
    return qint64(std::trunc(d));
}

std::optional<bool> Json::optionalBool(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isBool())
        wrongType(key, "bool", v);
    return v.toBool();
}
