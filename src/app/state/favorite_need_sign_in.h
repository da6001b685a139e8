#pragma once
#include "platform/errors.h"

// A favourite was toggled while no account is signed in. Screens catch it by
// type and ask the user to sign in.
class FavoriteNeedSignIn : public AppError {
public:
    FavoriteNeedSignIn() : AppError(QStringLiteral("FavoriteNeedSignIn")) {}
    QString toString() const override { return QStringLiteral("FavoriteNeedSignIn"); }
};
