#pragma once
#include "platform/errors.h"

// A backend reply with status 400 or more, or an input check that failed
// before any request. Its text form is the message itself.
class ApiException : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return message(); }
};
