#include "ui/library/community_playlists_screen.h"

CommunityPlaylistsScreen::CommunityPlaylistsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommunityPlaylistsScreen"));
}
