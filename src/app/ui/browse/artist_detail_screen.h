#pragma once
#include "ui/browse/catalog_page.h"

#include <optional>

// One artist's catalogue, narrowed by era or album.
class ArtistDetailScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit ArtistDetailScreen(QString name, QWidget *parent = nullptr);
};
