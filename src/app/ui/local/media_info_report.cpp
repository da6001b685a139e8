/*
 * Turns what is known about a loaded media file into labelled text rows, and those rows into text
 * to copy. sections() calls one builder per section; the builders look values up in the active
 * track and the parameter maps, and small helpers convert them. Missing values travel as invalid
 * variants or empty optionals and become a dash at the end, so no builder drops a row. The
 * remaining functions serve a track chooser: what an entry says, which tracks are offered and
 * which one is shown.
 */
#include "ui/local/media_info_report.h"

#include <QFileInfo>

#include <cmath>

namespace {
using Row = MediaInfoRow;

const QString &dashText()
{
    // Static, because callers receive a reference to it.
    static const QString dash = QStringLiteral("\u2014");
    return dash;
}

// Goes by the stored type, not by whether a conversion would work: a bool or the text "25" is not
// a number here.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Decides what counts as known: NaN, infinity and empty text do not, while false and 0 do. Callers
// for whom 0 means unknown have to test for it themselves.
bool present(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (isNumber(value))
        return std::isfinite(value.toDouble());
    if (value.typeId() == QMetaType::Bool)
        return true;
    return !value.toString().isEmpty();
}

// A value as the report shows it: numbers in the C form, text as it stands.
QString textOf(const QVariant &value)
{
    if (!present(value))
        return dashText();
    // The default format keeps six significant digits, so 23.976024 is shown as 23.976.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble());
    if (isNumber(value))
        return QString::number(value.toLongLong());
    const QString text = value.toString();
    return text.isEmpty() ? dashText() : text;
}

// Unlike isNumber(), this accepts text that reads as a number, such as "25"; text that does not
// gives no value.
std::optional<double> realOf(const QVariant &value)
{
    if (!present(value))
        return std::nullopt;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<qint64> wholeOf(const QVariant &value)
{
    const std::optional<double> d = realOf(value);
    // The limit lies just under 2^53, up to which a double holds each whole number exactly, so the
    // rounding below cannot overflow qint64.
    if (!d || std::abs(*d) > 9.0e15)
        return std::nullopt;
    return qint64(std::llround(*d));
}

// The first present of `values`, else an invalid value.
QVariant firstOf(std::initializer_list<QVariant> values)
{
    for (const QVariant &v : values)
        if (present(v))
            return v;
    return QVariant();
}

// Without an active track the result is an invalid variant, the same as for a missing field, so
// callers need no check of their own.
QVariant field(const std::optional<LocalMediaTrack> &track, const char *name)
{
    return track ? track->fields.value(QLatin1String(name)) : QVariant();
}

QVariant param(const QVariantMap &params, const char *name) { return params.value(QLatin1String(name)); }

// Needs both sides: a width without a height gives one dash, not half a size.
QString sizeText(std::optional<qint64> w, std::optional<qint64> h)
{
    if (!w || !h)
        return dashText();
    return QString::number(*w) + QStringLiteral(" \u00d7 ") + QString::number(*h);
}

// The suffix is added only to a known value, so a missing rotation shows a plain dash and not a
// dash with a degree sign.
QString withSuffix(const QVariant &value, const QString &suffix)
{
    return present(value) ? textOf(value) + suffix : dashText();
}

QList<Row> generalRows(const std::optional<LocalMediaItem> &item, const LocalMediaInfo &info)
{
    QString fileName = dashText();
    QString format = dashText();
    if (item) {
        // A network path is cut by hand after its last slash, so "a/b/clip.mp4" gives "clip.mp4".
        // One that ends in a slash gives an empty name, and the dash set above stays.
        const QString name = item->isNetwork() ? item->path.section(QLatin1Char('/'), -1) : QFileInfo(item->path).fileName();
        if (!name.isEmpty())
            fileName = name;
        if (!item->ext().isEmpty())
            format = item->ext().toUpper();
    }
    // Without an item the path still comes from info, while name and format stay dashes.
    return {
        {QStringLiteral("Complete name"), item ? item->path : info.path},
        {QStringLiteral("File name"), fileName},
        {QStringLiteral("Format / ext"), format},
        {QStringLiteral("Duration"), MediaInfoReport::durationText(info.durationMs)},
        {QStringLiteral("Overall bit rate"), formatBitrate(info.audioBitrate)},
    };
}

QList<Row> videoRows(const LocalMediaInfo &info)
{
    const std::optional<LocalMediaTrack> video = info.activeVideo();
    const QVariantMap &vp = info.videoParams;

    QString size = dashText();
    // The size is taken as a pair from one source: if either number is missing in info, both come
    // from the track, so the two are not mixed.
    if (info.width && info.height)
        size = sizeText(*info.width, *info.height);
    else
        size = sizeText(wholeOf(field(video, "demux-w")), wholeOf(field(video, "demux-h")));

    std::optional<double> aspect = realOf(param(vp, "aspect"));
    if (!aspect)
        aspect = realOf(field(video, "demux-par"));

    const std::optional<double> fps = realOf(field(video, "demux-fps"));
    const QVariant codec = field(video, "codec");
    // The order here is the order in the copied text too. The track's codec fills both of the
    // first two rows, and the decoder's description is preferred to its short name.
    return {
        {QStringLiteral("Format"), textOf(codec)},
        {QStringLiteral("Codec ID"), textOf(codec)},
        {QStringLiteral("Decoder"), textOf(firstOf({field(video, "decoder-desc"), field(video, "decoder")}))},
        {QStringLiteral("Width \u00d7 Height"), size},
        {QStringLiteral("Display size"), sizeText(wholeOf(param(vp, "dw")), wholeOf(param(vp, "dh")))},
        {QStringLiteral("Aspect ratio"), formatAspect(aspect)},
        {QStringLiteral("Pixel aspect (PAR)"), formatAspect(realOf(param(vp, "par")))},
        {QStringLiteral("Frame rate"), fps ? QString::number(*fps, 'f', 3) + QStringLiteral(" FPS") : dashText()},
        {QStringLiteral("Bit rate"), formatBitrate(realOf(field(video, "demux-bitrate")))},
        {QStringLiteral("Color space / matrix"), textOf(param(vp, "colormatrix"))},
        {QStringLiteral("Color levels"), textOf(param(vp, "colorlevels"))},
        {QStringLiteral("Color primaries"), textOf(param(vp, "primaries"))},
        {QStringLiteral("Transfer / gamma"), textOf(param(vp, "gamma"))},
        {QStringLiteral("Chroma location"), textOf(param(vp, "chroma-location"))},
        {QStringLiteral("Pixel format"), textOf(param(vp, "pixelformat"))},
        {QStringLiteral("HW pixel format"), textOf(param(vp, "hw-pixelformat"))},
        {QStringLiteral("Bit depth (avg bpp)"), textOf(param(vp, "average-bpp"))},
        {QStringLiteral("Scan / rotation"), withSuffix(param(vp, "rotate"), QStringLiteral("\u00b0"))},
        {QStringLiteral("Stereo 3D"), textOf(param(vp, "stereo-in"))},
        {QStringLiteral("Alpha"), textOf(param(vp, "alpha"))},
        {QStringLiteral("Language"), textOf(field(video, "lang"))},
        {QStringLiteral("Title"), textOf(field(video, "title"))},
    };
}

QList<Row> audioRows(const LocalMediaInfo &info)
{
    const std::optional<LocalMediaTrack> audio = info.activeAudio();
    const QVariantMap &ap = info.audioParams;

    std::optional<qint64> rate = wholeOf(field(audio, "demux-samplerate"));
    // A rate of 0 counts as present, so it is ruled out here by value; otherwise it would hide the
    // rate in the audio parameters.
    if (!rate || *rate <= 0)
        rate = wholeOf(param(ap, "samplerate"));

    std::optional<double> bitrate = realOf(field(audio, "demux-bitrate"));
    // Falls back in the same way for a missing, zero or negative bit rate.
    if (!bitrate || !(*bitrate > 0))
        bitrate = info.audioBitrate;

    const QVariant codec = field(audio, "codec");
    // firstOf() tries its values from left to right, so for the channels the track's own entry
    // wins and the bare count is the last resort.
    return {
        {QStringLiteral("Format"), textOf(firstOf({codec, param(ap, "format")}))},
        {QStringLiteral("Codec ID"), textOf(codec)},
        {QStringLiteral("Decoder"), textOf(firstOf({field(audio, "decoder-desc"), field(audio, "decoder")}))},
        {QStringLiteral("Sample rate"), formatHz(rate)},
        {QStringLiteral("Channels"), textOf(firstOf({field(audio, "demux-channels"), param(ap, "hr-channels"),
                                                     param(ap, "channels"), param(ap, "channel-count")}))},
        {QStringLiteral("Channel count"), textOf(firstOf({field(audio, "demux-channel-count"), field(audio, "audio-channels"),
                                                          param(ap, "channel-count")}))},
        {QStringLiteral("Bit depth / sample format"), textOf(param(ap, "format"))},
        {QStringLiteral("Language"), textOf(field(audio, "lang"))},
        {QStringLiteral("Bit rate"), formatBitrate(bitrate)},
        {QStringLiteral("Title"), textOf(field(audio, "title"))},
    };
}

QList<Row> textRows(const LocalMediaInfo &info)
{
    const std::optional<LocalMediaTrack> sub = info.activeSubtitle();
    const QVariant codec = field(sub, "codec");
    // With no subtitle track this is false, so the External row reads "Embedded / none" where the
    // other rows show a dash.
    const bool external = sub && field(sub, "external").toBool();
    return {
        {QStringLiteral("Format"), textOf(codec)},
        {QStringLiteral("Codec ID"), textOf(codec)},
        {QStringLiteral("Language"), textOf(field(sub, "lang"))},
        {QStringLiteral("Title"), textOf(field(sub, "title"))},
        {QStringLiteral("External"), external ? QStringLiteral("Yes") : QStringLiteral("Embedded / none")},
    };
}
} // namespace

const QString &MediaInfoReport::dash() { return dashText(); }

QList<MediaInfoSection> MediaInfoReport::sections(const std::optional<LocalMediaItem> &item, const LocalMediaInfo &info)
{
    // There are four sections whatever is loaded, each with a key, a heading and its rows;
    // copyText() uses the heading and the rows but not the key.
    return {
        {QStringLiteral("info.general"), QStringLiteral("General"), generalRows(item, info)},
        {QStringLiteral("info.video"), QStringLiteral("Video"), videoRows(info)},
        {QStringLiteral("info.audio"), QStringLiteral("Audio"), audioRows(info)},
        {QStringLiteral("info.text"), QStringLiteral("Text"), textRows(info)},
    };
}

QString MediaInfoReport::durationText(qint64 durationMs)
{
    // Part seconds are cut off, not rounded, and a negative duration counts as 0. 3725999 ms gives
    // 3725 s and "1:02:05", 65000 ms gives "01:05".
    const qint64 total = qMax<qint64>(0, durationMs) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Hours appear only when there are some, and without padding; minutes and seconds have two
    // digits in both forms.
    if (hours > 0)
        return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return two(minutes) + QLatin1Char(':') + two(seconds);
}

QString MediaInfoReport::copyText(const QList<MediaInfoSection> &sections)
{
    QStringList lines{QStringLiteral("Calimora Music Player \u2014 Media info")};
    for (int i = 0; i < sections.size(); ++i) {
        // A blank line separates sections but does not precede the first, whose heading follows
        // the title line directly. The text ends with a line break.
        if (i > 0)
            lines.append(QString());
        lines.append(sections.at(i).heading);
        for (const MediaInfoRow &row : sections.at(i).rows)
            lines.append(row.label + QStringLiteral(": ") + row.value);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Joins what the track tells about itself and leaves out empty parts: language "eng", codec "aac"
// and id 2 give "eng · aac · #2". The id is added even when all else is empty, so an entry is
// never blank and tracks with equal details can be told apart.
QString MediaInfoReport::trackEntryText(const LocalMediaTrack &track)
{
    if (track.id == QLatin1String("no"))
        return QStringLiteral("Off");
    QStringList parts;
    for (const QString &part : {track.title(), track.language(), track.codec()})
        if (!part.isEmpty())
            parts.append(part);
    parts.append(QLatin1Char('#') + track.id);
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Drops the "auto" entry and keeps the rest in order, including "no", which trackEntryText() shows
// as "Off".
QList<LocalMediaTrack> MediaInfoReport::offeredTracks(const QList<LocalMediaTrack> &tracks)
{
    QList<LocalMediaTrack> offered;
    for (const LocalMediaTrack &t : tracks)
        if (t.id != QLatin1String("auto"))
            offered.append(t);
    return offered;
}

// The result is an index into offered, not into the full track list. A selection that is not
// offered, such as "auto", falls back to the first entry, and only an empty list gives -1.
int MediaInfoReport::shownIndex(const LocalMediaTrack &selected, const QList<LocalMediaTrack> &offered)
{
    for (int i = 0; i < offered.size(); ++i)
        if (offered.at(i).id == selected.id)
            return i;
    return offered.isEmpty() ? -1 : 0;
}

// Fixed text that does not depend on the loaded file.
QString MediaInfoReport::footerNote()
{
    return QStringLiteral("Engine: libmpv \u00b7 Containers include MKV, MP4, MPEG-TS/PS, MOV, AVI, WebM, WMV, FLV, MXF\u2026 \u00b7 "
                          "Codecs H.264/AVC, H.265/HEVC, MPEG-1/2/4, VP9/AV1 (when available), MP3, AAC, AC3, DTS, FLAC, "
                          "Opus\u2026 \u00b7 Subtitles SRT/ASS/SSA/VTT + embedded.");
}
