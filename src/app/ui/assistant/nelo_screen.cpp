#include "ui/assistant/nelo_screen.h"

NeloScreen::NeloScreen(QWidget *parent) : QWidget(parent) {}

NeloScreen::~NeloScreen() = default;
