#pragma once
#include "errors.h"
#include "messenger.h"

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>

// A failure reported by the other side of a method channel.
class PlatformException : public AppError {
public:
    PlatformException(QString code, QString message = {}, QVariant details = {})
        : AppError(std::move(message)), m_code(std::move(code)), m_details(std::move(details)) {}
    const QString &code() const { return m_code; }
    const QVariant &details() const { return m_details; }
    QString toString() const override;

private:
    QString m_code;
    QVariant m_details;
};

// The other side has no handler for the channel, or its handler does not
// implement the method (the not-implemented reply).
class MissingPluginException : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("MissingPluginException(%1)").arg(message()); }
};

struct MethodCall {
    QString method;
    QVariant arguments;
};

// A named channel of method calls between the app library and the host. A
// handler answers with a value, throws PlatformException for an error reply,
// or throws MissingPluginException for the not-implemented reply.
class MethodChannel {
public:
    using CallHandler = std::function<QCoro::Task<QVariant>(MethodCall)>;

    MethodChannel(QString name, Messenger *messenger, Messenger::Side side);

    const QString &name() const { return m_name; }

    // Installs this side's handler; an empty handler removes it.
    void setMethodCallHandler(CallHandler handler);

    // Calls `method` on the other side and returns its answer.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {});

private:
    QString m_name;
    Messenger *m_messenger;
    Messenger::Side m_side;
};
