#pragma once
#include "ui/browse/catalog_page.h"

#include <optional>

// The popular songs of one artist of the NetEase catalogue.
class NetEaseArtistScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit NetEaseArtistScreen(QString name, QWidget *parent = nullptr);
};
