/*
 * Lists the social scenes and passes each one, by name, to the function that builds it. Those
 * functions are declared here by hand, so a signature that differs from its definition shows up as
 * a link error.
 */
#include "social_scenes.h"

#include "ui/shell/app_shell.h"

namespace SocialScenes {

// The scenes of each part, in files of their own.
QCoro::Task<> enterFriends(AppShell *shell, QString scene); // friends_scenes.cpp
QCoro::Task<> enterShare(AppShell *shell, QString scene);   // share_scenes.cpp
QCoro::Task<> enterRail(AppShell *shell, QString scene);    // social_rail_scenes.cpp
QCoro::Task<> enterFeed(AppShell *shell, QString scene);    // home_feed_scenes.cpp

QStringList names()
{
    return {QStringLiteral("friends"),          QStringLiteral("user-profile"),        QStringLiteral("share"),
            QStringLiteral("social-demo-send"), QStringLiteral("social-demo-receive"), QStringLiteral("home-social"),
            QStringLiteral("home-stories"),     QStringLiteral("story-dialog"),        QStringLiteral("home-ad")};
}

// The last branch takes "home-stories", "story-dialog", "home-ad" and any unknown name. A new
// scene for another part needs its own test here as well as its entry in names().
QCoro::Task<> enter(AppShell *shell, QString scene)
{
    if (scene == QLatin1String("friends") || scene == QLatin1String("user-profile"))
        co_await enterFriends(shell, scene);
    else if (scene == QLatin1String("share") || scene.startsWith(QLatin1String("social-demo-")))
        co_await enterShare(shell, scene);
    else if (scene == QLatin1String("home-social"))
        co_await enterRail(shell, scene);
    else
        co_await enterFeed(shell, scene);
}

} // namespace SocialScenes
