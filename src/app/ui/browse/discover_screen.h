#pragma once
#include "ui/widgets/tab_page.h"

// The Discover tab: moods, stations and new music to find.
class DiscoverScreen : public TabPage {
    Q_OBJECT
public:
    explicit DiscoverScreen(QWidget *parent = nullptr);
};
