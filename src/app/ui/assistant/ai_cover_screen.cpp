#include "ui/assistant/ai_cover_screen.h"

AiCoverScreen::AiCoverScreen(QWidget *parent) : QWidget(parent) {}

AiCoverScreen::~AiCoverScreen() = default;
