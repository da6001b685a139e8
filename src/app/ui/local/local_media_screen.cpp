#include "ui/local/local_media_screen.h"

LocalMediaScreen::LocalMediaScreen(QWidget *parent) : TabPage(QStringLiteral("local.title"), QStringLiteral("local.blurb"), parent)
{
    setObjectName(QStringLiteral("LocalMediaScreen"));
}
