/*
 * Lists the Profile scenes and sends each one, by its name or prefix, to the coroutine that sets
 * it up.
 */
#include "profile_scenes.h"

#include "ui/shell/app_shell.h"

namespace ProfileScenes {

// The scenes of each part, in files of their own.
QCoro::Task<> enterHub(AppShell *shell, QString scene);      // profile_hub_scenes.cpp
QCoro::Task<> enterSettings(AppShell *shell, QString scene); // profile_settings_scenes.cpp
QCoro::Task<> enterAccount(AppShell *shell, QString scene);  // account_scenes.cpp
QCoro::Task<> enterUpdater(AppShell *shell, QString scene);  // updater_scenes.cpp

QStringList names()
{
    return {QStringLiteral("profile-hub"),    QStringLiteral("profile-hub-privacy"), QStringLiteral("profile-signed-out"), QStringLiteral("profile-settings"),
            QStringLiteral("profile-danger"), QStringLiteral("profile-delete"),     QStringLiteral("password-sheet"),
            QStringLiteral("about"),          QStringLiteral("update-prompt"),      QStringLiteral("update-forced")};
}

QCoro::Task<> enter(AppShell *shell, QString scene)
{
    // The order matters: the hub scenes also start with "profile-", so they must be tested before
    // that wider prefix. "profile-hub-privacy" goes to enterHub and "profile-delete" to
    // enterSettings, while "about" and "password-sheet" match no prefix and end in enterAccount,
    // as does a name outside the list.
    if (scene.startsWith(QLatin1String("profile-hub")) || scene == QLatin1String("profile-signed-out"))
        co_await enterHub(shell, scene);
    else if (scene.startsWith(QLatin1String("profile-")))
        co_await enterSettings(shell, scene);
    else if (scene.startsWith(QLatin1String("update-")))
        co_await enterUpdater(shell, scene);
    else
        co_await enterAccount(shell, scene);
}

} // namespace ProfileScenes
