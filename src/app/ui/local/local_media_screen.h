#pragma once
#include "ui/widgets/tab_page.h"

// The Local tab: audio and video files on this computer.
class LocalMediaScreen : public TabPage {
    Q_OBJECT
public:
    explicit LocalMediaScreen(QWidget *parent = nullptr);
};
