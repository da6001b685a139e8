/*
 * Turns method calls into encoded messages and back. invokeMethod encodes a call, sends it through
 * the messenger and decodes the reply into a value or an exception. On the receiving side,
 * dispatch decodes the call, runs the handler and encodes its outcome, so a handler's failure
 * crosses the channel as an ordinary reply.
 */
#include "method_channel.h"

#include "standard_codec.h"

#include <QVariantList>

// Messages are encoded lists: a call is [method, arguments]; a reply is
// ["ok", value], ["error", code, message, details] or ["notImplemented"].

QString PlatformException::toString() const
{
    // The three-argument arg() replaces the markers in one pass, so a "%2" inside the code or
    // message is not substituted again.
    return QStringLiteral("PlatformException(%1, %2, %3, null)")
        .arg(m_code, message().isNull() ? QStringLiteral("null") : message(),
             m_details.isValid() ? m_details.toString() : QStringLiteral("null"));
}

MethodChannel::MethodChannel(QString name, Messenger *messenger, Messenger::Side side)
    : m_name(std::move(name)), m_messenger(messenger), m_side(side)
{
}

namespace {
// Both parameters are taken by value: the coroutine frame then owns them across the co_await, even
// if the lambda that started it is replaced meanwhile.
QCoro::Task<QByteArray> dispatch(MethodChannel::CallHandler handler, QByteArray message)
{
    MethodCall call;
    try {
        const QVariantList parts = StandardCodec::decode(message).toList();
        // The size test comes first, so that parts[0] and parts[1] are known to exist.
        if (parts.size() != 2 || parts[0].typeId() != QMetaType::QString)
            throw FormatError(QStringLiteral("Malformed method call"));
        call.method = parts[0].toString();
        call.arguments = parts[1];
    } catch (const AppError &e) {
        co_return StandardCodec::encode(QVariantList{QStringLiteral("error"), QStringLiteral("bad-call"), e.toString(), QVariant()});
    }
    try {
        const QVariant result = co_await handler(call);
        co_return StandardCodec::encode(QVariantList{QStringLiteral("ok"), result});
    } catch (const MissingPluginException &) {
        co_return StandardCodec::encode(QVariantList{QStringLiteral("notImplemented")});
    } catch (const PlatformException &e) {
        co_return StandardCodec::encode(QVariantList{QStringLiteral("error"), e.code(), e.message(), e.details()});
    } catch (const std::exception &e) {
        co_return StandardCodec::encode(QVariantList{QStringLiteral("error"), QStringLiteral("error"), errorText(e), QVariant()});
    }
}
} // namespace

void MethodChannel::setMethodCallHandler(CallHandler handler)
{
    if (!handler) {
        m_messenger->setHandler(m_side, m_name, {});
        return;
    }
    m_messenger->setHandler(m_side, m_name, [handler = std::move(handler)](QByteArray message) {
        return dispatch(handler, std::move(message));
    });
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments)
{
    const QByteArray message = StandardCodec::encode(QVariantList{method, arguments});
    // Copied into the coroutine frame, so that building the error text after the co_await does not
    // read a member of this object.
    const QString name = m_name;
    std::optional<QByteArray> reply = co_await m_messenger->send(m_side, name, message);
    const QString missing = QStringLiteral("No implementation found for method %1 on channel %2").arg(method, name);
    if (!reply)
        throw MissingPluginException(missing);
    const QVariantList parts = StandardCodec::decode(*reply).toList();
    // value() gives an invalid QVariant past the end, so an empty list yields an empty kind and
    // ends in the MissingPluginException below.
    const QString kind = parts.value(0).toString();
    if (kind == QLatin1String("ok"))
        co_return parts.value(1);
    if (kind == QLatin1String("error"))
        throw PlatformException(parts.value(1).toString(), parts.value(2).toString(), parts.value(3));
    throw MissingPluginException(missing);
}
