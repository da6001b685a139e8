#pragma once
#include "ui/browse/catalog_page.h"

#include <optional>

// The search page: an ordinary or AI search of the catalogue, suggestions
// while typing, and songs, artists and albums to play or open.
class SearchScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit SearchScreen(QString initialQuery = QString(), bool ai = false, QWidget *parent = nullptr);
};
