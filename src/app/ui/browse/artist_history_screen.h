#pragma once
#include "ui/browse/catalog_page.h"

#include <optional>

// One artist as several sources know it: catalogue, record, biography.
class ArtistHistoryScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit ArtistHistoryScreen(QString name, std::optional<QString> mbid = std::nullopt, std::optional<QString> jamendoArtistId = std::nullopt, QWidget *parent = nullptr);
};
