#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The Profile tab and what it opens: the hub signed in (`profile-hub`) and
// signed out (`profile-signed-out`); the pickers and tiles further down
// (`profile-settings`); the account actions and the deletion dialog
// (`profile-danger`, `profile-delete`); the password sheet
// (`password-sheet`); the About page (`about`); the update prompt, optional
// and forced (`update-prompt`, `update-forced`).
namespace ProfileScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace ProfileScenes
