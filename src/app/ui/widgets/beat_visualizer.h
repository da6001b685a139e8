#pragma once
#include <QImage>
#include <QWidget>

// The animated strip under the current cover of the now-playing screen: a
// dark rounded panel with pulsing rings, 32 bars, a wave line and a spray of
// particles, all driven by a beat clock made from the playing position and
// the track's tempo. A tap or a drag on it sprays particles.
class BeatVisualizer : public QWidget {
    Q_OBJECT
public:
    BeatVisualizer(double bpm, qint64 seed, QWidget *parent = nullptr);
    ~BeatVisualizer() override;

    // The panel as last painted, one image pixel per logical pixel; a null
    // image when the panel is not on screen.
    QImage captureImage() const;
};
