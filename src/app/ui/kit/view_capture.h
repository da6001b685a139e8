#pragma once
#include <QByteArray>
#include <QImage>

class QWidget;

// Captures a widget with everything inside it as an image, and encodes
// images as PNG.
class ViewCapture {
public:
    // The widget as it would paint now, at `pixelRatio` image pixels per
    // logical pixel.
    static QImage capture(QWidget *widget, qreal pixelRatio = 1.0);
    // PNG bytes; empty when the image is null.
    static QByteArray encodePng(const QImage &image);
    static QByteArray toPng(QWidget *widget, qreal pixelRatio = 1.0) { return encodePng(capture(widget, pixelRatio)); }
};
