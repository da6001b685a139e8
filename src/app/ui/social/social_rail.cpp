#include "ui/social/social_rail.h"

#include "platform/fire_and_forget.h"
#include "ui/kit/navigator.h"
#include "ui/social/user_profile_screen.h"

SocialRail::SocialRail(bool compact, QWidget *parent) : QWidget(parent), m_compact(compact)
{
    setObjectName(QStringLiteral("SocialRail"));
    hide();
}

void openUserProfile(QWidget *context, const QString &username)
{
    if (username.isEmpty())
        return;
    if (Navigator *nav = Navigator::of(context))
        fireAndForget(nav->push(new UserProfileScreen(username)));
}
