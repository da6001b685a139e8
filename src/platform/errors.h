#pragma once
#include <QString>
#include <exception>
#include <string>

// The failures the app raises, each with its text form: the line that error
// texts and status lines show ("Bad state: …", "Exception: …", …).
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    // The full text form, e.g. "Bad state: Playback did not start".
    virtual QString toString() const = 0;
    const char *what() const noexcept override;

private:
    QString m_message;
    mutable std::string m_what;
};

// A broken invariant: "Bad state: <message>".
class StateError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// A plain failure: "Exception: <message>".
class PlainError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("Exception: ") + message(); }
};

// A wait that took too long: "TimeoutException: <message>".
class TimeoutError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("TimeoutException: ") + message(); }
};

// A connection that could not be made or was lost: "SocketException: <message>".
class NetworkError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("SocketException: ") + message(); }
};

// A TLS handshake or certificate failure: "HandshakeException: <message>".
class TlsError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("HandshakeException: ") + message(); }
};

// A value of the wrong type, or a missing required value, in outside data.
class TypeError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("TypeError: ") + message(); }
};

// Text that could not be parsed.
class FormatError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("FormatException: ") + message(); }
};

// The text form of any failure.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);
