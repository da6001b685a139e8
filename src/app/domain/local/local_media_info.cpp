/*
 * Decides which track of a snapshot counts as active and turns raw numbers into short display
 * texts. The three accessors share one resolver and differ in whether a pseudo selection falls
 * back to a real track. The formatters keep no state and answer a missing or non-positive value
 * with a dash.
 */
#include "domain/local/local_media_info.h"

namespace {
const QString kDash = QStringLiteral("\u2014");

std::optional<LocalMediaTrack> active(const LocalMediaTrack &selected, const QList<LocalMediaTrack> &list, bool firstRealWhenUnset)
{
    if (selected.isPseudo()) {
        if (!firstRealWhenUnset)
            return std::nullopt;
        for (const LocalMediaTrack &t : list) {
            if (!t.isPseudo())
                return t;
        }
        return std::nullopt;
    }
    for (const LocalMediaTrack &t : list) {
        if (t.id == selected.id)
            return t;
    }
    // The selected id is not in the list, so the selection itself is returned with whatever fields
    // it carries.
    return selected;
}
} // namespace

std::optional<LocalMediaTrack> LocalMediaInfo::activeVideo() const { return active(track.video, tracks.video, true); }
std::optional<LocalMediaTrack> LocalMediaInfo::activeAudio() const { return active(track.audio, tracks.audio, true); }
std::optional<LocalMediaTrack> LocalMediaInfo::activeSubtitle() const { return active(track.subtitle, tracks.subtitle, false); }

QString formatHz(std::optional<qint64> hz)
{
    if (!hz || *hz <= 0)
        return kDash;
    if (*hz < 1000)
        return QString::number(*hz) + QStringLiteral(" Hz");
    // Whole kilohertz get no decimals: 48000 gives "48 kHz", 44100 gives "44.1 kHz".
    const int decimals = *hz % 1000 == 0 ? 0 : 1;
    return QString::number(double(*hz) / 1000.0, 'f', decimals) + QStringLiteral(" kHz");
}

QString formatAspect(std::optional<double> aspect)
{
    // The negated comparison also sends NaN to the dash.
    if (!aspect || !(*aspect > 0))
        return kDash;
    return QString::number(*aspect, 'f', 3);
}

QString formatBitrate(std::optional<double> bps)
{
    if (!bps || !(*bps > 0))
        return kDash;
    if (*bps >= 1'000'000)
        return QString::number(*bps / 1'000'000.0, 'f', 2) + QStringLiteral(" Mb/s");
    if (*bps >= 1000)
        return QString::number(*bps / 1000.0, 'f', 0) + QStringLiteral(" kb/s");
    return QString::number(*bps, 'f', 0) + QStringLiteral(" b/s");
}
