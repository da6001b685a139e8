#pragma once
#include "platform/errors.h"

// The failure of everything that finds and drives playback devices; its text
// is the message alone.
class CastError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return message(); }
};
