#pragma once
#include <QImage>

// A square cover of `side` device-independent pixels at `dpr`, with curved
// corners of `radius`: the image scaled proportionally up or down to fit and
// centred, or the application's icon when `cover` is null.
QImage roundedCover(const QImage &cover, int side, qreal radius, qreal dpr);
