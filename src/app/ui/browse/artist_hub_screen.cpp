#include "ui/browse/artist_hub_screen.h"

ArtistHubScreen::ArtistHubScreen(QString query, QWidget *parent) : CatalogPage(parent)
{
    Q_UNUSED(query);
}
