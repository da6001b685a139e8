#include "ui/social/friends_screen.h"

FriendsScreen::FriendsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FriendsScreen"));
}
