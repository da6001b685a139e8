#pragma once
#include "ui/widgets/tab_page.h"

// The Mood tab: mixes for the weather and the pace of the day.
class MoodScreen : public TabPage {
    Q_OBJECT
public:
    explicit MoodScreen(QWidget *parent = nullptr);
};
