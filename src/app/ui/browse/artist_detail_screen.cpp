#include "ui/browse/artist_detail_screen.h"

ArtistDetailScreen::ArtistDetailScreen(QString name, QWidget *parent) : CatalogPage(parent)
{
    Q_UNUSED(name);
}
