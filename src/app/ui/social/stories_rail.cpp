#include "ui/social/stories_rail.h"

StoriesRail::StoriesRail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StoriesRail"));
    hide();
}
