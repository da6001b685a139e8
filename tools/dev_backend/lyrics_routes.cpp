// Lyrics of the development backend: timed lines for the catalogue in each of
// the line shapes the app reads (milliseconds, seconds, "t"), one track with a
// translation, one with none, a NetEase lookup that finds nothing and a
// stand-in for the AI translation.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
enum class Shape { Milliseconds, Seconds, T };

struct SeedLyrics {
    qint64 trackId;
    const char *language;
    Shape shape;
    QList<const char *> lines;
    QList<const char *> translations; // empty: none
};

const QList<SeedLyrics> &seeds()
{
    static const QList<SeedLyrics> list = {
        {1, "en", Shape::Milliseconds,
         {"Low above the sleeping towns", "we drift where the signal fades", "count the lights that never land",
          "and hum along the static waves", "low orbit, low orbit", "nothing pulls us home tonight"},
         {}},
        {2, "en", Shape::Seconds,
         {"Glass on the window, colour on the floor", "a prism of weather coming through the door",
          "red for the morning, blue for the rain", "every forecast bends the light again"},
         {}},
        {4, "ja", Shape::Milliseconds,
         {"子午線をこえて", "夜明けの色をさがす", "ひかりの中で", "きみの名前をよぶ"},
         {"Across the meridian", "looking for the colour of dawn", "inside the light", "I call your name"}},
        {5, "zh", Shape::T, {"雪松的烟 慢慢升起", "炉火旁 我们不说话", "风把夜晚 吹得很轻"}, {}},
        {9, "en", Shape::T,
         {"The last ferry leaves at midnight", "ropes let go, the harbour sighs", "gulls asleep on the water",
          "lanterns swaying on the tide"},
         {}},
    };
    return list;
}

// The catalogue track that has no lyrics at all.
constexpr qint64 kWithoutLyrics = 3;
constexpr qint64 kLineMs = 5200;

QJsonObject timedLine(const SeedLyrics &seed, qsizetype index)
{
    const qint64 start = 1500 + index * kLineMs;
    const qint64 end = start + kLineMs - 300;
    QJsonObject line;
    switch (seed.shape) {
    case Shape::Milliseconds:
        line.insert(QStringLiteral("start_ms"), start);
        line.insert(QStringLiteral("end_ms"), end);
        break;
    case Shape::Seconds:
        line.insert(QStringLiteral("start"), double(start) / 1000);
        line.insert(QStringLiteral("end"), double(end) / 1000);
        break;
    case Shape::T:
        line.insert(QStringLiteral("t"), double(start) / 1000);
        break;
    }
    const QString sung = QString::fromUtf8(seed.lines.at(index));
    if (seed.translations.isEmpty()) {
        line.insert(QStringLiteral("text"), sung);
    } else {
        line.insert(QStringLiteral("original"), sung);
        line.insert(QStringLiteral("text"), QString::fromUtf8(seed.translations.at(index)));
    }
    return line;
}

QJsonObject document(const SeedLyrics &seed)
{
    QJsonArray lines;
    QStringList texts;
    for (qsizetype i = 0; i < seed.lines.size(); ++i) {
        const QJsonObject line = timedLine(seed, i);
        texts.append(line.value(QStringLiteral("text")).toString());
        lines.append(line);
    }
    const bool translated = !seed.translations.isEmpty();
    QJsonObject doc{{QStringLiteral("ok"), true},
                    {QStringLiteral("language"), QString::fromUtf8(seed.language)},
                    {QStringLiteral("lines"), lines},
                    {QStringLiteral("text"), texts.join(QLatin1Char('\n'))},
                    {QStringLiteral("bilingual"), translated},
                    {QStringLiteral("translated"), translated}};
    if (translated) {
        doc.insert(QStringLiteral("engine"), QStringLiteral("dev-backend"));
        doc.insert(QStringLiteral("display_language"), QStringLiteral("en"));
    }
    return doc;
}

// Lyrics made up from the title for the tracks without written ones.
QJsonObject generated(const QJsonObject &track)
{
    const QString title = track.value(QStringLiteral("title")).toString();
    const QStringList texts{title, QStringLiteral("oh, %1").arg(title.toLower()), QStringLiteral("la la la, la la"),
                            QStringLiteral("%1 again").arg(title)};
    QJsonArray lines;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const qint64 start = 1500 + i * kLineMs;
        lines.append(QJsonObject{{QStringLiteral("start_ms"), start},
                                 {QStringLiteral("end_ms"), start + kLineMs - 300},
                                 {QStringLiteral("text"), texts.at(i)}});
    }
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("language"), QStringLiteral("en")},
                       {QStringLiteral("lines"), lines},
                       {QStringLiteral("text"), texts.join(QLatin1Char('\n'))}};
}

QJsonObject lyricsOf(const QJsonObject &track)
{
    const qint64 id = track.value(QStringLiteral("id")).toInteger();
    if (id == kWithoutLyrics)
        return QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("status"), QStringLiteral("none")},
                           {QStringLiteral("lines"), QJsonArray()},
                           {QStringLiteral("text"), QString()}};
    for (const SeedLyrics &seed : seeds()) {
        if (seed.trackId == id)
            return document(seed);
    }
    return generated(track);
}
} // namespace

CLM_DEV_ROUTES(lyrics)
{
    // One exact route per track: the catalogue's "/api/tracks/*" would take
    // a prefix route of the same length.
    for (const QJsonValue &value : catalogue.tracks()) {
        const QJsonObject track = value.toObject();
        const QString path = QStringLiteral("/api/tracks/%1/lyrics").arg(track.value(QStringLiteral("id")).toInteger());
        const QJsonObject doc = lyricsOf(track);
        backend.on(QStringLiteral("GET"), path, [doc](const RecordedRequest &) { return FakeResponse::json(doc); });
    }
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/lyrics/lookup"), [](const RecordedRequest &) {
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), false},
                                              {QStringLiteral("status"), QStringLiteral("not_found")},
                                              {QStringLiteral("lines"), QJsonArray()}});
    });
    // A stand-in translation: each line tagged with the target language.
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/lyrics/ai-translate"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QString target = body.value(QStringLiteral("target_lang")).toString();
        QJsonArray out;
        for (const QJsonValue &line : body.value(QStringLiteral("lines")).toArray()) {
            const QString text = line.toString().trimmed();
            out.append(text.isEmpty() ? QString() : QStringLiteral("[%1] %2").arg(target, text));
        }
        return FakeResponse::json(QJsonObject{{QStringLiteral("lines"), out}, {QStringLiteral("engine"), QStringLiteral("dev-backend")}});
    });
}
