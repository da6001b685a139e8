#pragma once
#include "ui/widgets/tab_page.h"

// The Library tab: the user's favourites, playlists and albums.
class LibraryScreen : public TabPage {
    Q_OBJECT
public:
    explicit LibraryScreen(QWidget *parent = nullptr);
};
