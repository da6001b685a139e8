#include "ui/player/player_discover_pane.h"

PlayerDiscoverPane::PlayerDiscoverPane(QWidget *parent) : QWidget(parent) {}

PlayerDiscoverPane::~PlayerDiscoverPane() = default;
