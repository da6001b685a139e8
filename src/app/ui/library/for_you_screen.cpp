#include "ui/library/for_you_screen.h"

ForYouScreen::ForYouScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ForYouScreen"));
}
