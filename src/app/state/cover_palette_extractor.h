#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

// Finds the named colours of a cover image. The image is scaled down to at
// most `kSampleSide` on its longer side, its opaque pixels are counted in
// buckets of 5 bits per channel, and each bucket stands for the average
// colour of its pixels:
// - dominant: the bucket holding the most pixels;
// - vibrant, light vibrant, dark muted: among the buckets holding at least
//   1 % of the pixels, the one that best matches the target's saturation and
//   lightness (HSL), weighed with its share of the pixels.
// Pure functions: safe to run on a worker thread.
class CoverPaletteExtractor {
public:
    static constexpr int kSampleSide = 64;
    // Covers larger than these are refused before they are decoded.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    static constexpr int kMaxSide = 8192;
    static constexpr qint64 kMaxPixels = 40'000'000;

    struct Swatches {
        std::optional<QColor> dominant;
        std::optional<QColor> vibrant;
        std::optional<QColor> lightVibrant;
        std::optional<QColor> darkMuted;
    };

    static Swatches extract(const QImage &image);
    // Decodes `bytes` straight to a sample no larger than `kSampleSide`;
    // a null image (with `error` set) when they are no image or too large.
    static QImage decodeSample(const QByteArray &bytes, QString *error = nullptr);
    // `image` scaled down to fit `kSampleSide` (unchanged when it does).
    static QImage sample(const QImage &image);
};
