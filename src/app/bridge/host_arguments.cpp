/*
 * Turns the loosely typed values of a channel call into checked ones. The keyed readers look up
 * their key and share the same number checks; a mismatch ends in refuse(), which throws, so the
 * code after a check can rely on it. Two functions are more lenient: paths() skips unsuitable
 * elements, and index() clamps instead of refusing.
 */
#include "bridge/host_arguments.h"

#include "platform/method_channel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HostArguments {
namespace {

[[noreturn]] void refuse(const QString &message) { throw PlatformException(QString::fromLatin1(kBadArgs), message); }

// Goes by the stored type, not by what QVariant could convert: the string "12" and a boolean are
// both refused as numbers.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isReal(const QVariant &value) { return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float; }

qint64 toInteger(const QVariant &value, const QString &key)
{
    if (!isNumber(value))
        refuse(QStringLiteral("%1 must be a number").arg(key));
    if (!isReal(value))
        return value.toLongLong();
    const double truncated = std::trunc(value.toDouble());
    // Beyond ±2^62 a real names no position, index or delta worth keeping.
    constexpr double kLimit = 4.6e18;
    // Must come before the cast, since converting a double outside the range of qint64 is
    // undefined in C++. So -3.9 becomes -3, while 1e19, NaN and infinity are refused.
    if (!std::isfinite(truncated) || std::fabs(truncated) > kLimit)
        refuse(QStringLiteral("%1 is out of range").arg(key));
    return qint64(truncated);
}

} // namespace

QVariantMap map(const QVariant &arguments)
{
    if (arguments.typeId() != QMetaType::QVariantMap)
        refuse(QStringLiteral("the arguments must be a map"));
    return arguments.toMap();
}

qint64 integer(const QVariantMap &arguments, const QString &key)
{
    const auto it = arguments.constFind(key);
    if (it == arguments.constEnd())
        refuse(QStringLiteral("%1 is missing").arg(key));
    return toInteger(*it, key);
}

std::optional<qint64> optionalInteger(const QVariantMap &arguments, const QString &key)
{
    const auto it = arguments.constFind(key);
    if (it == arguments.constEnd())
        return std::nullopt;
    return toInteger(*it, key);
}

double real(const QVariantMap &arguments, const QString &key)
{
    const auto it = arguments.constFind(key);
    if (it == arguments.constEnd())
        refuse(QStringLiteral("%1 is missing").arg(key));
    if (!isNumber(*it))
        refuse(QStringLiteral("%1 must be a number").arg(key));
    const double value = it->toDouble();
    // NaN and infinity have a numeric type and so pass isNumber(); this stops them.
    if (!std::isfinite(value))
        refuse(QStringLiteral("%1 is not a finite number").arg(key));
    return value;
}

QStringList paths(const QVariant &arguments)
{
    // A QStringList is a separate type to QVariant, so it is accepted by name; toList() below
    // turns it into the same element form.
    if (arguments.typeId() != QMetaType::QVariantList && arguments.typeId() != QMetaType::QStringList)
        refuse(QStringLiteral("the paths must be a list"));
    QStringList out;
    for (const QVariant &element : arguments.toList()) {
        if (element.typeId() == QMetaType::QString && !element.toString().isEmpty())
            out.append(element.toString());
    }
    return out;
}

int index(qint64 value)
{
    // A plain cast could wrap 3000000000 to a negative index; clamping gives 2147483647 instead.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace HostArguments
