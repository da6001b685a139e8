#pragma once
#include "platform/errors.h"

// A backend reply with status 400 or more, or an input check that failed
// before any request. Its text form is the message itself.
class ApiException : public AppError {
public:
    explicit ApiException(QString message, int status = 0) : AppError(std::move(message)), m_status(status) {}
    QString toString() const override { return message(); }
    // The HTTP status of the reply; 0 for a check that failed before any request.
    int status() const { return m_status; }

private:
    int m_status = 0;
};
