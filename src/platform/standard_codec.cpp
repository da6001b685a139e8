/*
 * Turns a QVariant tree into tagged bytes and back. Each value is one tag byte followed by its
 * payload; lists and maps write a 32-bit count and then their elements, for which put() and take()
 * call themselves one level deeper. encode() and decode() are the entry points: they pin the same
 * stream version and start at depth 0. Both directions share the tags and the depth limit, so a
 * change on one side needs the same change on the other.
 */
#include "standard_codec.h"

#include "errors.h"

#include <QDataStream>
#include <QVariantList>
#include <QVariantMap>

namespace {
enum Tag : quint8 { Null = 0, True = 1, False = 2, Int = 3, Real = 4, Text = 5, Bytes = 6, List = 7, Map = 8 };
constexpr int kMaxDepth = 64;

void put(QDataStream &out, const QVariant &value, int depth)
{
    // The outermost value has depth 0, so a scalar inside 64 nested lists still passes and one
    // inside 65 is refused.
    if (depth > kMaxDepth)
        throw PlainError(QStringLiteral("Value nested too deeply for the channel"));
    // Only an invalid variant or a nullptr becomes Null; a null QString keeps its own type and
    // goes out as Text.
    if (!value.isValid() || value.isNull() && value.typeId() == QMetaType::Nullptr) {
        out << quint8(Null);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out << quint8(value.toBool() ? True : False);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Narrower integers widen to 64 bits, so an int 7 comes back as a qlonglong 7.
        out << quint8(Int) << qint64(value.toLongLong());
        return;
    case QMetaType::ULongLong: {
        const quint64 v = value.toULongLong();
        // 9223372036854775807 still fits; one more would turn negative in the cast below.
        if (v > quint64(std::numeric_limits<qint64>::max()))
            throw PlainError(QStringLiteral("Integer too large for the channel"));
        out << quint8(Int) << qint64(v);
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        out << quint8(Real) << value.toDouble();
        return;
    case QMetaType::QString:
        out << quint8(Text) << value.toString();
        return;
    case QMetaType::QByteArray:
        out << quint8(Bytes) << value.toByteArray();
        return;
    // A string list shares the List tag, so it is decoded as a QVariantList of texts.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out << quint8(List) << quint32(list.size());
        for (const QVariant &item : list)
            put(out, item, depth + 1);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out << quint8(Map) << quint32(map.size());
        for (auto it = map.begin(); it != map.end(); ++it) {
            out << it.key();
            put(out, it.value(), depth + 1);
        }
        return;
    }
    // Written under the Map tag, so a hash comes back as a QVariantMap; its entries go out in the
    // hash's own unsorted order.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        out << quint8(Map) << quint32(hash.size());
        for (auto it = hash.begin(); it != hash.end(); ++it) {
            out << it.key();
            put(out, it.value(), depth + 1);
        }
        return;
    }
    default:
        throw PlainError(QStringLiteral("The channel cannot carry a value of type %1").arg(QString::fromLatin1(value.typeName())));
    }
}

QVariant take(QDataStream &in, int depth)
{
    if (depth > kMaxDepth)
        throw FormatError(QStringLiteral("Channel message nested too deeply"));
    quint8 tag = 0;
    in >> tag;
    if (in.status() != QDataStream::Ok)
        throw FormatError(QStringLiteral("Truncated channel message"));
    switch (tag) {
    case Null:
        return QVariant();
    case True:
        return true;
    case False:
        return false;
    case Int: {
        qint64 v = 0;
        in >> v;
        return QVariant::fromValue<qlonglong>(v);
    }
    case Real: {
        double v = 0;
        in >> v;
        return v;
    }
    case Text: {
        QString v;
        in >> v;
        return v;
    }
    case Bytes: {
        QByteArray v;
        in >> v;
        return v;
    }
    case List: {
        quint32 n = 0;
        in >> n;
        QVariantList list;
        // The count comes from the message, so nothing is reserved for it: a count larger than the
        // data ends when take() finds no further tag and throws.
        for (quint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i)
            list.append(take(in, depth + 1));
        return list;
    }
    case Map: {
        quint32 n = 0;
        in >> n;
        QVariantMap map;
        for (quint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
            QString key;
            in >> key;
            // A key that occurs twice keeps its last value.
            map.insert(key, take(in, depth + 1));
        }
        return map;
    }
    default:
        throw FormatError(QStringLiteral("Unknown value in channel message"));
    }
}
} // namespace

QByteArray StandardCodec::encode(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    put(out, value, 0);
    return bytes;
}

QVariant StandardCodec::decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    QVariant value = take(in, 0);
    // Catches what take() leaves unchecked: a payload cut short after its tag, and bytes left over
    // behind a complete value.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw FormatError(QStringLiteral("Malformed channel message"));
    return value;
}
