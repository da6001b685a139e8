#include "ui/widgets/gyro_parallax_cover.h"

GyroParallaxCover::GyroParallaxCover(QString, qreal, qreal, QWidget *parent) : QWidget(parent) {}

GyroParallaxCover::~GyroParallaxCover() = default;
