#pragma once
#include "l10n/app_strings.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class AuthState;

// The sheet in which a signed-in user sets a new password, proving who they
// are with a code sent to the account's phone when it has one, else with the
// current password.
class ChangePasswordSheet : public QWidget {
    Q_OBJECT
public:
    ChangePasswordSheet(AppStrings strings, AuthState *auth, QWidget *parent = nullptr);

    // Opens the sheet over the window of `context` and completes when it closes.
    static QCoro::Task<> open(QWidget *context, AppStrings strings, AuthState *auth);

private:
    AppStrings m_strings;
    AuthState *m_auth;
};
