/*
 * Turns a cover into up to four swatches in two stages: encoded bytes are checked and decoded to a
 * small image, then its pixels are counted into a colour histogram from which the swatches are
 * picked. The size checks come before any pixel is decoded, and both stages pass through the same
 * scaling step, so counting works on at most 64 by 64 pixels however the image arrived. Nothing is
 * kept between calls.
 */
#include "state/cover_palette_extractor.h"

#include <QBuffer>
#include <QImageReader>

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kBits = 5;
constexpr int kLevels = 1 << kBits;
constexpr int kBuckets = kLevels * kLevels * kLevels;
constexpr int kMinAlpha = 125;

// The sums are divided only in colour(), which needs a count above zero, so empty buckets have to
// be filtered out before it is called.
struct Bucket {
    qint64 count = 0;
    qint64 r = 0;
    qint64 g = 0;
    qint64 b = 0;
    QColor colour() const { return QColor(int(r / count), int(g / count), int(b / count)); }
};

// A swatch the palette looks for: ranges of HSL saturation and lightness and
// the values it prefers within them.
struct Target {
    double minSat, targetSat, maxSat;
    double minLight, targetLight, maxLight;
};

constexpr Target kVibrant{0.35, 1.0, 1.0, 0.3, 0.5, 0.7};
constexpr Target kLightVibrant{0.35, 1.0, 1.0, 0.55, 0.74, 1.0};
constexpr Target kDarkMuted{0.0, 0.3, 0.4, 0.0, 0.26, 0.45};

constexpr double kSatWeight = 0.24;
constexpr double kLightWeight = 0.52;
constexpr double kPopulationWeight = 0.24;

// Returns the highest-scoring candidate inside the target's ranges, or none when no bucket fits;
// on a tie the earlier one stays. With maxCount taken from the dominant bucket, the population
// term stays within its weight. For kVibrant, saturation 0.8, lightness 0.5 and half the dominant
// count score 0.192 + 0.52 + 0.12 = 0.832.
std::optional<QColor> best(const std::vector<const Bucket *> &candidates, const Target &t, qint64 maxCount)
{
    std::optional<QColor> chosen;
    double bestScore = -1;
    for (const Bucket *bucket : candidates) {
        const QColor c = bucket->colour();
        const double sat = c.hslSaturationF();
        const double light = c.lightnessF();
        if (sat < t.minSat || sat > t.maxSat || light < t.minLight || light > t.maxLight)
            continue;
        const double score = kSatWeight * (1.0 - std::abs(sat - t.targetSat))
                             + kLightWeight * (1.0 - std::abs(light - t.targetLight))
                             + kPopulationWeight * double(bucket->count) / double(maxCount);
        if (score > bestScore) {
            bestScore = score;
            chosen = c;
        }
    }
    return chosen;
}

} // namespace

QImage CoverPaletteExtractor::sample(const QImage &image)
{
    if (image.isNull() || (image.width() <= kSampleSide && image.height() <= kSampleSide))
        return image;
    return image.scaled(kSampleSide, kSampleSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage CoverPaletteExtractor::decodeSample(const QByteArray &bytes, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (bytes.size() > kMaxBytes)
        return fail(QStringLiteral("The cover is too large"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asks for the size without decoding the pixels; an image whose size cannot be told up front
    // is refused as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return fail(QStringLiteral("Not an image: ") + reader.errorString());
    // Both limits matter: 8192 x 8192 passes the side check but has 67,108,864 pixels.
    if (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels)
        return fail(QStringLiteral("The cover is too large"));
    // A long strip can round down to an empty size: 8192 x 10 fits as 64 x 0, so each side is kept
    // at 1 or more.
    if (size.width() > kSampleSide || size.height() > kSampleSide)
        reader.setScaledSize(size.scaled(kSampleSide, kSampleSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("Cannot decode the cover: ") + reader.errorString());
    return sample(image);
}

CoverPaletteExtractor::Swatches CoverPaletteExtractor::extract(const QImage &image)
{
    Swatches out;
    // This format lets the scan lines be read as QRgb, with colour channels not premultiplied by
    // alpha.
    const QImage small = sample(image).convertToFormat(QImage::Format_ARGB32);
    if (small.isNull())
        return out;

    std::vector<Bucket> buckets(kBuckets);
    qint64 total = 0;
    for (int y = 0; y < small.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) < kMinAlpha)
                continue;
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // The top five bits of each channel form the index: r 200, g 100, b 50 give 25, 12 and
            // 6, so 25 * 1024 + 12 * 32 + 6 = 25990.
            Bucket &bucket = buckets[((r >> (8 - kBits)) << (2 * kBits)) | ((g >> (8 - kBits)) << kBits) | (b >> (8 - kBits))];
            ++bucket.count;
            bucket.r += r;
            bucket.g += g;
            bucket.b += b;
            ++total;
        }
    }
    if (total == 0)
        return out;

    const Bucket *dominant = nullptr;
    for (const Bucket &bucket : buckets) {
        if (bucket.count > 0 && (!dominant || bucket.count > dominant->count))
            dominant = &bucket;
    }
    out.dominant = dominant->colour();

    // Stray pixels (edges, anti-aliasing, noise) never make a swatch.
    const qint64 minCount = std::max<qint64>(1, total / 100);
    std::vector<const Bucket *> candidates;
    for (const Bucket &bucket : buckets) {
        // Of 4096 counted pixels a bucket needs 40; below 200 pixels the threshold is 1, which
        // still keeps empty buckets out. A very mixed cover may leave no candidate, and then only
        // the dominant colour is set.
        if (bucket.count >= minCount)
            candidates.push_back(&bucket);
    }
    out.vibrant = best(candidates, kVibrant, dominant->count);
    out.lightVibrant = best(candidates, kLightVibrant, dominant->count);
    out.darkMuted = best(candidates, kDarkMuted, dominant->count);
    return out;
}
