#include "ui/devices/cloud_network_screen.h"

CloudNetworkScreen::CloudNetworkScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CloudNetworkScreen"));
}

CloudNetworkScreen::~CloudNetworkScreen() = default;
