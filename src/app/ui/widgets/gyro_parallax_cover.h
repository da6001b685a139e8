#pragma once
#include <QString>
#include <QWidget>

// A square cover that tilts in perspective with the machine's accelerometer
// and carries a holographic sheen, two coloured glows and a light rim that
// move with the tilt. Without an accelerometer it stays flat.
class GyroParallaxCover : public QWidget {
    Q_OBJECT
public:
    GyroParallaxCover(QString url, qreal radius, qreal depth, QWidget *parent = nullptr);
    ~GyroParallaxCover() override;
};
