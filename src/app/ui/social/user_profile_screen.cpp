#include "ui/social/user_profile_screen.h"

UserProfileScreen::UserProfileScreen(QString username, QWidget *parent) : QWidget(parent), m_username(std::move(username))
{
    setObjectName(QStringLiteral("UserProfileScreen"));
}
