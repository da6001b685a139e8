#pragma once
#include "ui/browse/catalog_page.h"

#include <optional>

// The artist search page: artists and songs found by name.
class ArtistHubScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit ArtistHubScreen(QString query = QString(), QWidget *parent = nullptr);
};
