#include "ui/browse/album_detail_screen.h"

AlbumDetailScreen::AlbumDetailScreen(qint64 albumId, std::optional<QString> title, QWidget *parent) : CatalogPage(parent)
{
    Q_UNUSED(albumId);
    Q_UNUSED(title);
}
