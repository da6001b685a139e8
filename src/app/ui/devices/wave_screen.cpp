#include "ui/devices/wave_screen.h"

WaveScreen::WaveScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WaveScreen"));
}

WaveScreen::~WaveScreen() = default;
