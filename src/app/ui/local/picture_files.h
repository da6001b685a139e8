#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// Finding and decoding local picture files. Everything here is safe to call
// from a worker thread: it touches no widget and no shared state.
class PictureFiles {
public:
    // The picture extensions, lower case and without the dot.
    static const QStringList &extensions();
    // Whether `name` ends in one of the picture extensions (any case).
    static bool isPictureName(const QString &name);

    // Every regular picture file under `folder` and its subfolders, sorted
    // code unit by code unit. Links are not followed (a linked folder is not
    // entered, a linked file is not taken). Throws when `folder` cannot be
    // listed.
    static QStringList scanFolder(const QString &folder);

    // The largest picture decoded, in pixels; bigger ones are decoded scaled
    // down to this area.
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;

    // Decodes `path` scaled down (never up) to fit within `bound` and within
    // kMaxPixels. Raster formats go through the image reader (scaled while
    // decoding where the format allows), SVG through the SVG renderer. A null
    // image when the file cannot be decoded.
    static QImage decode(const QString &path, QSize bound);
};
