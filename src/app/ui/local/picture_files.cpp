/*
 * Lists the picture files under a folder and turns a single file into a QImage of limited size.
 * decode() sends names ending in .svg to a vector renderer and the rest to QImageReader, and both
 * branches take their pixel limit from fittedSize(). scanFolder() reports an unusable folder by
 * throwing, while a failed decode is reported as a null image.
 */
#include "ui/local/picture_files.h"

#include "platform/errors.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {
// The size that fits `size` inside `bound` and `maxPixels`, never larger than `size`.
QSize fittedSize(QSize size, QSize bound, qint64 maxPixels)
{
    // An empty size gives an invalid QSize, which callers detect with isEmpty() and treat as a
    // failed decode.
    if (size.isEmpty())
        return {};
    double scale = 1.0;
    // An empty or invalid bound sets no limit, leaving only maxPixels. With a bound of 4096 x
    // 4096, a size of 8192 x 4096 gets scale 0.5 and becomes 4096 x 2048.
    if (bound.isValid() && !bound.isEmpty())
        scale = std::min({scale, double(bound.width()) / size.width(), double(bound.height()) / size.height()});
    const double area = double(size.width()) * size.height() * scale * scale;
    // The area is measured after the bound was applied, so this only shrinks further. Unbounded
    // 10000 x 5000 is 50 million pixels; against kMaxPixels the scale is about 0.579, giving 5792
    // x 2896.
    if (area > double(maxPixels))
        scale *= std::sqrt(double(maxPixels) / area);
    // Rounding down keeps the result within the limits, and the floor of 1 keeps a very thin
    // picture from losing a side entirely.
    return QSize(std::max(1, int(std::floor(size.width() * scale))), std::max(1, int(std::floor(size.height() * scale))));
}

QImage decodeSvg(const QString &path, QSize bound)
{
    QFileInfo info(path);
    // An SVG is text; a very large one is not a picture anyone browses.
    constexpr qint64 kMaxSvgBytes = 32LL * 1024 * 1024;
    if (info.size() > kMaxSvgBytes)
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // A drawing that states no usable size is treated as a 512 x 512 square.
    QSize natural = renderer.defaultSize();
    if (natural.isEmpty())
        natural = QSize(512, 512);
    // Vector art may be drawn larger than its natural size, up to the bound.
    QSize target = natural;
    if (bound.isValid() && !bound.isEmpty())
        target = natural.scaled(bound, Qt::KeepAspectRatio);
    // Passing the target as its own bound leaves the scale at 1, so only the pixel limit can
    // shrink it. A 24 x 24 drawing with a 4096 x 4096 bound grows to exactly kMaxPixels and is
    // kept.
    target = fittedSize(target, target, PictureFiles::kMaxPixels);
    if (target.isEmpty())
        return {};
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // A new QImage holds uninitialised pixels, which would show wherever the drawing paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}
} // namespace

const QStringList &PictureFiles::extensions()
{
    static const QStringList list{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
        QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("svg"), QStringLiteral("avif"),
    };
    return list;
}

// Only the text after the last dot counts: "a.b.PNG" is tested as "png". A name ending in a dot
// yields an empty extension, which is not in the list.
bool PictureFiles::isPictureName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return extensions().contains(name.mid(dot + 1).toLower());
}

QStringList PictureFiles::scanFolder(const QString &folder)
{
    // Checked up front because QDirIterator reports no error: an unreadable folder would look just
    // like one without pictures.
    const QFileInfo root(folder);
    if (!root.exists())
        throw PlainError(QStringLiteral("Folder not found: ") + folder);
    if (!root.isDir())
        throw PlainError(QStringLiteral("Not a folder: ") + folder);
    if (!root.isReadable() || !root.isExecutable())
        throw PlainError(QStringLiteral("Permission denied: ") + folder);
    QStringList found;
    // Without FollowSymlinks the iterator does not descend into linked
    // folders; linked files are skipped below.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.exists() || !info.isFile())
            continue;
        if (isPictureName(info.fileName()))
            found << info.absoluteFilePath();
    }
    // Plain code unit order: upper case before lower case, no locale.
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    return found;
}

QImage PictureFiles::decode(const QString &path, QSize bound)
{
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
        return decodeSvg(path, bound);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    const QSize natural = reader.size();
    if (natural.isValid()) {
        const QSize target = fittedSize(natural, bound, kMaxPixels);
        if (target.isEmpty())
            return {};
        // Must be set before read(). It is left unset when the size already fits, so such a
        // picture is not resampled.
        if (target != natural)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A reader that could not tell the size up front: scale what it gave.
    if (!natural.isValid()) {
        const QSize target = fittedSize(image.size(), bound, kMaxPixels);
        if (target != image.size())
            image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}
