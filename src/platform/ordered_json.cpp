/*
 * Builds JSON values whose objects keep their keys in insertion order, writes them as compact
 * UTF-8 text and converts them to and from Qt's JSON types. Arrays and objects are held through
 * shared pointers, so copies of a value share one container until set or append gives the changed
 * value its own. Conversion and writing recurse through nested values.
 */
#include "ordered_json.h"

#include "json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <cmath>
#include <cstdio>

OrderedJson OrderedJson::fromJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return OrderedJson(value.toBool());
    case QJsonValue::Double:
        // Qt reports every JSON number as Double, so integers are split off here; they are later
        // written as 1 rather than 1.0.
        return Json::isInteger(value) ? OrderedJson(value.toInteger()) : OrderedJson(value.toDouble());
    case QJsonValue::String:
        return OrderedJson(value.toString());
    case QJsonValue::Array: {
        OrderedJson out = array();
        for (const QJsonValue &item : value.toArray())
            out.append(fromJsonValue(item));
        return out;
    }
    case QJsonValue::Object: {
        OrderedJson out = object();
        const QJsonObject map = value.toObject();
        // QJsonObject iterates in sorted key order, so that becomes the insertion order of the
        // result.
        for (auto it = map.begin(); it != map.end(); ++it)
            out.set(it.key(), fromJsonValue(it.value()));
        return out;
    }
    default:
        return OrderedJson();
    }
}

OrderedJson OrderedJson::object()
{
    OrderedJson v;
    v.m_value = std::make_shared<Object>();
    return v;
}

OrderedJson OrderedJson::array()
{
    OrderedJson v;
    v.m_value = std::make_shared<Array>();
    return v;
}

// Overwrites an existing key in place and adds a new one at the end: setting a, b and then a again
// keeps the order a, b. The search is linear in the number of entries. A value that is not an
// object loses its content and starts as an empty object.
OrderedJson &OrderedJson::set(const QString &key, const OrderedJson &value)
{
    if (!isObject())
        m_value = std::make_shared<Object>();
    auto &map = std::get<std::shared_ptr<Object>>(m_value);
    // A count above one means another value shares this map and would see the change too. The copy
    // is shallow: nested containers stay shared until they are modified themselves.
    if (map.use_count() > 1)
        map = std::make_shared<Object>(*map); // copy on write
    for (auto &entry : *map) {
        if (entry.first == key) {
            entry.second = value;
            return *this;
        }
    }
    map->append({key, value});
    return *this;
}

// As with set, a value of another kind is dropped and replaced by an empty array, and a shared
// list is copied before it changes.
OrderedJson &OrderedJson::append(const OrderedJson &value)
{
    if (!isArray())
        m_value = std::make_shared<Array>();
    auto &list = std::get<std::shared_ptr<Array>>(m_value);
    if (list.use_count() > 1)
        list = std::make_shared<Array>(*list);
    list->append(value);
    return *this;
}

namespace {
void writeString(QByteArray &out, const QString &s)
{
    // Escaping works on the UTF-8 bytes: every byte of a multi-byte sequence
    // is 0x80 or above, so only ASCII needs a look.
    const QByteArray utf8 = s.toUtf8();
    out.append('"');
    for (char ch : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test
        // below as control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out.append(buf);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}
} // namespace

void OrderedJson::write(QByteArray &out) const
{
    if (std::holds_alternative<std::monostate>(m_value)) {
        out.append("null");
    } else if (auto *b = std::get_if<bool>(&m_value)) {
        out.append(*b ? "true" : "false");
    } else if (auto *i = std::get_if<qint64>(&m_value)) {
        out.append(QByteArray::number(*i));
    } else if (auto *d = std::get_if<double>(&m_value)) {
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(*d)) {
            out.append("null");
        } else {
            // Gives the shortest text that reads back as the same double. 3.0 comes out as "3" and
            // gets ".0", which keeps it distinct from the integer 3; text with an exponent, such
            // as "1e+30", is left as it is.
            QByteArray s = QByteArray::number(*d, 'g', QLocale::FloatingPointShortest);
            if (!s.contains('.') && !s.contains('e'))
                s.append(".0");
            out.append(s);
        }
    } else if (auto *s = std::get_if<QString>(&m_value)) {
        writeString(out, *s);
    } else if (auto *a = std::get_if<std::shared_ptr<Array>>(&m_value)) {
        out.append('[');
        bool first = true;
        for (const auto &item : **a) {
            if (!first)
                out.append(',');
            first = false;
            item.write(out);
        }
        out.append(']');
    } else if (auto *o = std::get_if<std::shared_ptr<Object>>(&m_value)) {
        out.append('{');
        bool first = true;
        for (const auto &entry : **o) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, entry.first);
            out.append(':');
            entry.second.write(out);
        }
        out.append('}');
    }
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

QJsonValue OrderedJson::toJsonValue() const
{
    if (auto *b = std::get_if<bool>(&m_value))
        return *b;
    if (auto *i = std::get_if<qint64>(&m_value))
        return *i;
    if (auto *d = std::get_if<double>(&m_value))
        return *d;
    if (auto *s = std::get_if<QString>(&m_value))
        return *s;
    if (auto *a = std::get_if<std::shared_ptr<Array>>(&m_value)) {
        QJsonArray out;
        for (const auto &item : **a)
            out.append(item.toJsonValue());
        return out;
    }
    if (auto *o = std::get_if<std::shared_ptr<Object>>(&m_value)) {
        // QJsonObject orders its members by key, so the insertion order survives in toJson but not
        // in this conversion.
        QJsonObject out;
        for (const auto &entry : **o)
            out.insert(entry.first, entry.second.toJsonValue());
        return out;
    }
    return QJsonValue::Null;
}
