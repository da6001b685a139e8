#include "ui/widgets/beat_visualizer.h"

#include "ui/kit/view_capture.h"

BeatVisualizer::BeatVisualizer(double, qint64, QWidget *parent) : QWidget(parent) {}

BeatVisualizer::~BeatVisualizer() = default;

QImage BeatVisualizer::captureImage() const
{
    if (!isVisible() || width() <= 0 || height() <= 0)
        return {};
    return ViewCapture::capture(const_cast<BeatVisualizer *>(this), 1.0);
}
