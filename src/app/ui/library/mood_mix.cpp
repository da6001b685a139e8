/*
 * Turns a chosen city, activity or list of tracks into request bodies, and the replies into a
 * heading, an info line and playable tracks. Reading is strict about the outermost value and
 * lenient within it: a reply that is not an object throws, while a missing field gets a default
 * text and a bad track is dropped. The weather, activity and capsule readers share the same small
 * helpers and parseTracks(), and nothing here keeps state beyond constant lists and texts.
 */
#include "ui/library/mood_mix.h"

#include "platform/errors.h"

namespace MoodMix {
namespace {
// What stands for a value the reply does not give.
const QString kNone = QStringLiteral("—");

JsonMap asMap(const JsonValue &reply)
{
    if (!reply.isMap())
        throw TypeError(QStringLiteral("The mood reply is not a JSON object"));
    return reply.toMap();
}

// A nested object of the reply; anything else counts as an empty one.
JsonMap mapIn(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    return value.isMap() ? value.toMap() : JsonMap();
}

// A value as the server sent it; none when absent or null.
std::optional<QString> textIn(const JsonMap &map, const QString &key)
{
    // An empty string counts as given, so the defaults callers add with value_or() replace only
    // absent or null values.
    const JsonValue value = map.value(key);
    if (Json::isAbsent(value))
        return std::nullopt;
    return value.isString() ? value.toString() : Json::textForm(value);
}
} // namespace

const QList<City> &cities()
{
    // Built once on the first call, so the returned reference stays valid. The screen stores a
    // city as its index here, and the picker is filled in the same order.
    static const QList<City> list{
        {QStringLiteral("Shanghai"), 31.23, 121.47},      {QStringLiteral("Tokyo"), 35.68, 139.69},
        {QStringLiteral("San Francisco"), 37.77, -122.42}, {QStringLiteral("London"), 51.51, -0.13},
        {QStringLiteral("Lagos"), 6.52, 3.38},             {QStringLiteral("São Paulo"), -23.55, -46.63},
        {QStringLiteral("New Delhi"), 28.61, 77.21},
    };
    return list;
}

const QStringList &activities()
{
    static const QStringList list{QStringLiteral("resting"), QStringLiteral("walking"), QStringLiteral("running"),
                                  QStringLiteral("workout")};
    return list;
}

std::optional<qint64> bpmOf(const QString &text)
{
    bool ok = false;
    // " 120 " gives 120, while "", "12.5" and "fast" give nothing. The sign and the range are not
    // checked: "-5" gives -5.
    const qint64 bpm = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return bpm;
}

JsonMap weatherBody(const City &city)
{
    JsonMap body;
    body.insert(QStringLiteral("lat"), city.lat);
    body.insert(QStringLiteral("lon"), city.lon);
    body.insert(QStringLiteral("limit"), kLimit);
    return body;
}

JsonMap activityBody(const QString &activity, const QString &bpmText)
{
    JsonMap body;
    body.insert(QStringLiteral("activity"), activity);
    body.insert(QStringLiteral("limit"), kLimit);
    // Without a readable tempo the key is left out altogether, rather than sent as null or zero.
    if (const std::optional<qint64> bpm = bpmOf(bpmText))
        body.insert(QStringLiteral("bpm"), *bpm);
    return body;
}

JsonMap saveBody(const QList<Track> &tracks)
{
    // The ids keep the order of the tracks, duplicates included; no tracks give an empty list.
    JsonList ids;
    for (const Track &t : tracks)
        ids.append(t.id);
    JsonMap body;
    body.insert(QStringLiteral("track_ids"), ids);
    return body;
}

Mix weather(const JsonValue &reply)
{
    const JsonMap map = asMap(reply);
    const JsonMap mix = mapIn(map, QStringLiteral("mix"));
    const JsonMap sky = mapIn(map, QStringLiteral("weather"));
    Mix out;
    out.title = textIn(mix, QStringLiteral("title")).value_or(QStringLiteral("Weather mix"));
    // With the texts "Clear", "21" and "calm" this reads "Clear · 21°C · calm"; without a
    // temperature it is "Clear · —°C · calm".
    out.info = textIn(mix, QStringLiteral("blurb")).value_or(QString()) + QStringLiteral(" · ")
               + textIn(sky, QStringLiteral("temp_c")).value_or(kNone) + QStringLiteral("°C · ")
               + textIn(sky, QStringLiteral("mood")).value_or(QString());
    out.tracks = parseTracks(map.value(QStringLiteral("tracks")));
    return out;
}

Mix activity(const JsonValue &reply)
{
    const JsonMap map = asMap(reply);
    const JsonMap mix = mapIn(map, QStringLiteral("mix"));
    const JsonMap window = mapIn(map, QStringLiteral("bpm_window"));
    Mix out;
    out.title = textIn(mix, QStringLiteral("title")).value_or(QStringLiteral("BPM mix"));
    // The blurb "Go" with the limits "110" and "130" gives "Go · 110-130 BPM"; a missing limit
    // shows as a dash of its own.
    out.info = textIn(mix, QStringLiteral("blurb")).value_or(QString()) + QStringLiteral(" · ")
               + textIn(window, QStringLiteral("min")).value_or(kNone) + QLatin1Char('-')
               + textIn(window, QStringLiteral("max")).value_or(kNone) + QStringLiteral(" BPM");
    out.tracks = parseTracks(map.value(QStringLiteral("tracks")));
    return out;
}

Mix capsule(const JsonValue &reply)
{
    const JsonMap map = asMap(reply);
    Mix out;
    // The heading and blurb lie at the top level of this reply, not under "mix" as in the other
    // two.
    out.title = textIn(map, QStringLiteral("label")).value_or(QStringLiteral("Time Capsule"));
    out.info = textIn(map, QStringLiteral("blurb")).value_or(QString());
    out.tracks = parseTracks(map.value(QStringLiteral("tracks")));
    return out;
}

QList<Track> parseTracks(const JsonValue &value)
{
    QList<Track> out;
    if (!value.isArray())
        return out;
    for (const JsonValue &item : value.toArray()) {
        if (!item.isMap())
            continue;
        // The try block is inside the loop, so one unreadable track costs only itself and the
        // tracks after it are still read.
        try {
            Track track = Track::fromJson(item.toMap());
            if (!track.audioUrl.isEmpty())
                out.append(std::move(track));
        } catch (const std::exception &) {
            // A track that does not read is left out.
        }
    }
    return out;
}

QString subtitleOf(const Track &track)
{
    const std::optional<qint64> bpm = track.bpmEstimate ? track.bpmEstimate : track.bpm;
    if (!bpm)
        return track.artistName;
    return track.artistName + QStringLiteral(" · ~") + QString::number(*bpm) + QStringLiteral(" BPM");
}

} // namespace MoodMix
