#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

// A JSON value whose maps keep their keys in insertion order, for files and
// wire messages with a fixed key order (QJsonObject sorts its keys).
class OrderedJson {
public:
    using Array = QList<OrderedJson>;
    using Object = QList<QPair<QString, OrderedJson>>;

    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool v) : m_value(v) {}
    OrderedJson(int v) : m_value(qint64(v)) {}
    OrderedJson(qint64 v) : m_value(v) {}
    OrderedJson(double v) : m_value(v) {}
    OrderedJson(const QString &v) : m_value(v) {}
    OrderedJson(const char *v) : m_value(QString::fromUtf8(v)) {}
    OrderedJson(const Array &v) : m_value(std::make_shared<Array>(v)) {}
    template<typename T>
    OrderedJson(const std::optional<T> &v)
    {
        if (v)
            *this = OrderedJson(*v);
    }
    // From a QJsonValue: maps come out with their keys sorted, as QJsonObject holds them.
    static OrderedJson fromJsonValue(const QJsonValue &value);

    static OrderedJson object();
    static OrderedJson array();

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isObject() const { return std::holds_alternative<std::shared_ptr<Object>>(m_value); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<Array>>(m_value); }

    // Sets a key of a map: an existing key keeps its place, a new one goes last.
    OrderedJson &set(const QString &key, const OrderedJson &value);
    // Appends to a list.
    OrderedJson &append(const OrderedJson &value);

    // Compact JSON text, keys in their order.
    QByteArray toJson() const;
    // The same value for Qt's JSON classes (key order is lost).
    QJsonValue toJsonValue() const;

private:
    void write(QByteArray &out) const;
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<Array>, std::shared_ptr<Object>> m_value;
};
