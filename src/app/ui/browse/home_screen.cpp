#include "ui/browse/home_screen.h"

HomeScreen::HomeScreen(QWidget *parent) : TabPage(QStringLiteral("nav.home"), QStringLiteral("home.tagline"), parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
}
