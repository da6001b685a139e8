#include "ui/browse/netease_artist_screen.h"

NetEaseArtistScreen::NetEaseArtistScreen(QString name, QWidget *parent) : CatalogPage(parent)
{
    Q_UNUSED(name);
}
