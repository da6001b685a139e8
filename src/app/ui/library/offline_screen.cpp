#include "ui/library/offline_screen.h"

OfflineScreen::OfflineScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OfflineScreen"));
}
