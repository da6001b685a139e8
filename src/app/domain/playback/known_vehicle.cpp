/*
 * Converts remembered vehicles to and from JSON text. Reading is lenient about value types,
 * because every field passes through one conversion to text, while writing always produces
 * strings. A list read and written again therefore comes out normalised, without the entries that
 * were skipped.
 */
#include "domain/playback/known_vehicle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // JSON numbers arrive as doubles. A whole one is printed as an integer, so 5.0 gives "5"
        // and a long numeric id keeps its digits; the plain double form below has six significant
        // digits, so 1234.5678 gives "1234.57".
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return {};
}
} // namespace

KnownVehicle KnownVehicle::fromJson(const QJsonObject &json)
{
    KnownVehicle v;
    v.id = json.contains(QLatin1String("id")) ? textOf(json.value(QLatin1String("id"))) : QString();
    // The default depends on the key being absent, not on its value: a name stored as null becomes
    // the text "null", and an empty one stays empty.
    v.name = json.contains(QLatin1String("name")) ? textOf(json.value(QLatin1String("name"))) : QStringLiteral("Vehicle");
    v.type = json.contains(QLatin1String("type")) ? textOf(json.value(QLatin1String("type"))) : QString();
    return v;
}

QJsonObject KnownVehicle::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
}

QList<KnownVehicle> KnownVehicle::decodeList(const QString &text)
{
    QList<KnownVehicle> out;
    if (text.isEmpty())
        return out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON with an object at the top is refused as well, since only an array can be a list.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    for (const QJsonValue &entry : doc.array())
        if (entry.isObject())
            out.append(fromJson(entry.toObject()));
    return out;
}

QString KnownVehicle::encodeList(const QList<KnownVehicle> &vehicles)
{
    QJsonArray array;
    for (const KnownVehicle &v : vehicles)
        array.append(v.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
