#pragma once
#include "ui/browse/catalog_page.h"

#include <optional>

// One album: its cover, title, owner and tracks.
class AlbumDetailScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit AlbumDetailScreen(qint64 albumId, std::optional<QString> title = std::nullopt, QWidget *parent = nullptr);
};
