#include "ui/browse/artist_history_screen.h"

ArtistHistoryScreen::ArtistHistoryScreen(QString name, std::optional<QString> mbid, std::optional<QString> jamendoArtistId, QWidget *parent) : CatalogPage(parent)
{
    Q_UNUSED(name);
    Q_UNUSED(mbid);
    Q_UNUSED(jamendoArtistId);
}
