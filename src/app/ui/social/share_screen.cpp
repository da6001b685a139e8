#include "ui/social/share_screen.h"

ShareScreen::ShareScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShareScreen"));
}
