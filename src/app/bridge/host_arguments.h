#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

// Reads the arguments of the host's channel calls. A call whose argument is
// not the expected shape, lacks a key it needs or holds a value of the wrong
// type is refused with a PlatformException of code "bad-args" whose message
// names the key; nothing has been done by then.
namespace HostArguments {

// The code of every refused argument.
inline constexpr const char *kBadArgs = "bad-args";

// The argument as a map; anything else is refused.
QVariantMap map(const QVariant &arguments);

// An integer key: any number, a real truncated toward zero. Missing or
// another type: refused.
qint64 integer(const QVariantMap &arguments, const QString &key);
// The same, none when the key is missing (a present value must be a number).
std::optional<qint64> optionalInteger(const QVariantMap &arguments, const QString &key);
// A real key: any finite number.
double real(const QVariantMap &arguments, const QString &key);

// The non-empty strings of a list argument, in order (other elements are
// skipped); anything but a list is refused.
QStringList paths(const QVariant &arguments);

// Narrows to an int index, keeping it in int's range.
int index(qint64 value);

} // namespace HostArguments
