#include "ui/browse/discover_screen.h"

DiscoverScreen::DiscoverScreen(QWidget *parent) : TabPage(QStringLiteral("discover.title"), QStringLiteral("discover.subtitle"), parent)
{
    setObjectName(QStringLiteral("DiscoverScreen"));
}
