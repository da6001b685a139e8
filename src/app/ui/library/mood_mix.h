#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the Mood tab asks the backend for and how it reads the replies: the
// preset places, the activities, the request bodies and the mixes.
namespace MoodMix {

constexpr int kLimit = 24;
constexpr int kCapsuleYears = 5;
constexpr int kCapsuleLimit = 30;

struct City {
    QString name; // shown as it is, in every language
    double lat;
    double lon;
};

// The preset places, in the order the picker lists them.
const QList<City> &cities();
// "resting", "walking", "running", "workout"; each is also the last part of
// its label key ("mood.walking").
const QStringList &activities();
inline QString defaultActivity() { return QStringLiteral("walking"); }

// The tempo a field holds: its trimmed text when that is a whole number.
std::optional<qint64> bpmOf(const QString &text);

JsonMap weatherBody(const City &city);
JsonMap activityBody(const QString &activity, const QString &bpmText);
JsonMap saveBody(const QList<Track> &tracks);

// A listed mix: its heading, the line under it and its playable tracks.
struct Mix {
    QString title;
    QString info;
    QList<Track> tracks;
};

// The replies read into a mix. They fail with TypeError when the reply is
// not a JSON object.
Mix weather(const JsonValue &reply);
Mix activity(const JsonValue &reply);
Mix capsule(const JsonValue &reply);

// The playable tracks of a list, in its order: elements that are objects and
// read as a track with an audio URL. Anything but a list gives none.
QList<Track> parseTracks(const JsonValue &value);

// A row's second line: the artist, then " · ~" and the tempo (the estimated
// one, else the catalogue's) and " BPM" when there is one.
QString subtitleOf(const Track &track);

} // namespace MoodMix
