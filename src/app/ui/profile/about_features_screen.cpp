#include "ui/profile/about_features_screen.h"

AboutFeaturesScreen::AboutFeaturesScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutFeaturesScreen"));
}
