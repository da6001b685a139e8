/*
 * Shows the demo account's Friends page or the profile of one friend. Both scenes begin alike: the
 * Profile tab is opened, the account is signed in, and the code waits until the tab has its
 * Friends tile. The profile page is then pushed on the tab's navigator, while the Friends page is
 * reached by clicking the tile.
 */
#include "social_scenes.h"

#include "preview_support.h"

#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/navigator.h"
#include "ui/shell/app_shell.h"
#include "ui/social/friends_screen.h"
#include "ui/social/user_profile_screen.h"

#include <QAbstractButton>
#include <QPointer>

using namespace PreviewSupport;

namespace SocialScenes {

// `friends`: the demo account's Friends page, opened from the Profile tab's
// tile (mia is a friend, liwei has asked). `user-profile`: mia's profile.
QCoro::Task<> enterFriends(AppShell *shell, QString scene)
{
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    {
        QCoro::Task<> signingIn = signInQuietly();
        co_await std::move(signingIn);
    }
    {
        // The tab was opened before the sign-in, so its tile can come later. The current screen
        // may also be null for a moment, which counts as not ready yet.
        QCoro::Task<> check = require([guard]() {
            QWidget *screen = guard ? guard->currentScreen() : nullptr;
            return !guard || (screen && screen->findChild<QAbstractButton *>(QStringLiteral("friendsEntry")));
        }, 5000, QStringLiteral("the Profile tab shows no Friends tile after signing in"));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    // A plain pointer is enough here, because it is not used again after the waits in the branches
    // below.
    QWidget *profile = guard->currentScreen();
    if (scene == QLatin1String("user-profile")) {
        Navigator *nav = Navigator::of(profile);
        if (!nav)
            throw StateError(QStringLiteral("the Profile tab has no navigator"));
        fireAndForget(nav->push(new UserProfileScreen(QStringLiteral("mia"))));
        // The page exists as soon as it is pushed, but its profile is filled in later, so the wait
        // is for the data and not just for the widget.
        QCoro::Task<> check = require([guard]() {
            auto *page = guard ? guard->window()->findChild<UserProfileScreen *>() : nullptr;
            return !guard || (page && page->profile());
        }, 5000, QStringLiteral("mia's profile did not load"));
        co_await std::move(check);
    } else if (scene == QLatin1String("friends")) {
        profile->findChild<QAbstractButton *>(QStringLiteral("friendsEntry"))->click();
        // An empty list cannot be told from one that is still loading, so the scene needs the
        // account to have at least one friend.
        QCoro::Task<> check = require([guard]() {
            auto *page = guard ? guard->window()->findChild<FriendsScreen *>() : nullptr;
            return !guard || (page && !page->friends().isEmpty());
        }, 5000, QStringLiteral("the Friends page did not load the friends"));
        co_await std::move(check);
    } else {
        throw StateError(QStringLiteral("no such scene: ") + scene);
    }
    QCoro::Task<> waiting = later(kSettleMs);
    co_await std::move(waiting);
}

} // namespace SocialScenes
