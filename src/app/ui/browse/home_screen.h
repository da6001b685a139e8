#pragma once
#include "ui/widgets/tab_page.h"

// The Home tab: stations, fresh tracks and what to play next.
class HomeScreen : public TabPage {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);
};
