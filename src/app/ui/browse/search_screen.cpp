#include "ui/browse/search_screen.h"

SearchScreen::SearchScreen(QString initialQuery, bool ai, QWidget *parent) : CatalogPage(parent)
{
    Q_UNUSED(initialQuery);
    Q_UNUSED(ai);
}
