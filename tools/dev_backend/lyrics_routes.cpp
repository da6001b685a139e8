// Lyrics of the development backend: timed lines for the catalogue in each of
// the line shapes the app reads (milliseconds, seconds, "t"), one track with a
// translation, one with none, a NetEase lookup that finds nothing and a
// stand-in for the AI translation. Tracks 1 and 4 come translated into a
// second display language (French, and Chinese for track 1) on request.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPair>
#include <QStringList>

namespace {
// Builds one lyrics document per catalogue track when the routes are registered, then adapts it to
// the asked language on each request. lyricsOf chooses between an empty document, a seeded one and
// one made from the title; inLanguage lays a matching translation over a copy, so the stored
// document never changes. Seeds and translations are joined by track id and then by line index, so
// the lists for one track must keep the same length and order. In the finished lines "text" is
// what to display, and "original", where present, is what is sung.
enum class Shape { Milliseconds, Seconds, T };

struct SeedLyrics {
    // Must equal the catalogue's id for the track; a seed that matches no track is simply not
    // used.
    qint64 trackId;
    const char *language;
    Shape shape;
    // A line's position also sets its time, so inserting one shifts all those after it.
    QList<const char *> lines;
    // When not empty it needs an entry for each sung line, because timedLine reads both lists at
    // the same index.
    QList<const char *> translations; // empty: none
};

const QList<SeedLyrics> &seeds()
{
    // Built on the first call and kept, so the returned reference stays valid. The entries point
    // at string literals, which last as long as the program.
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

// Translations of some seeded lyrics by display language, line by line.
struct SeedTranslation {
    qint64 trackId;
    // Compared exactly with the requested code. Keep one entry per track and language, since the
    // first match is used.
    const char *language;
    // One entry for each sung line, in the same order.
    QList<const char *> lines;
};

const QList<SeedTranslation> &translations()
{
    static const QList<SeedTranslation> list = {
        {1, "fr",
         {"Bas au-dessus des villes endormies", "nous dérivons où le signal s'efface",
          "comptons les lumières qui ne se posent jamais", "et fredonnons avec les ondes", "orbite basse, orbite basse",
          "rien ne nous ramène ce soir"}},
        {1, "zh",
         {"低低掠过沉睡的城镇", "我们漂向信号消失的地方", "数着永不降落的灯火", "随着静电的波浪哼唱", "低轨道，低轨道",
          "今夜没有什么把我们拉回家"}},
        {4, "fr", {"Au-delà du méridien", "je cherche la couleur de l'aube", "dans la lumière", "j'appelle ton nom"}},
    };
    return list;
}

// The languages the lyrics can be shown in, with their labels.
QJsonArray displayLanguages()
{
    QJsonArray out;
    const QList<QPair<const char *, const char *>> list = {
        {"en", "English"}, {"fr", "Français"}, {"zh", "中文"}, {"ja", "日本語"}, {"es", "Español"}};
    // The labels contain non-ASCII text, so they are decoded as UTF-8.
    for (const auto &[code, label] : list)
        out.append(QJsonObject{{QStringLiteral("code"), QString::fromUtf8(code)},
                               {QStringLiteral("label"), QString::fromUtf8(label)}});
    return out;
}

// The catalogue track that has no lyrics at all.
constexpr qint64 kWithoutLyrics = 3;
// The distance from the start of one line to the start of the next, for seeded and generated
// lyrics alike.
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
    // The sung words move to "original" only when there is a translation to take their place in
    // "text".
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
        // Read back from the finished line, so the joined text is the translation when the seed
        // has one.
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
        // The translations held in the seeds themselves are English, whatever the sung language
        // is.
        doc.insert(QStringLiteral("display_language"), QStringLiteral("en"));
    }
    return doc;
}

// Lyrics made up from the title for the tracks without written ones.
QJsonObject generated(const QJsonObject &track)
{
    const QString title = track.value(QStringLiteral("title")).toString();
    // The title "Harbour" gives "Harbour", "oh, harbour", "la la la, la la" and "Harbour again".
    const QStringList texts{title, QStringLiteral("oh, %1").arg(title.toLower()), QStringLiteral("la la la, la la"),
                            QStringLiteral("%1 again").arg(title)};
    QJsonArray lines;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Keeps the timing of the seeded lines; the fourth and last line runs from 17100 to 22000
        // ms.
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
    // Having no lyrics is a successful answer with status "none" and no lines, not an error.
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

// The document in the asked display language: a seeded translation turns it
// bilingual; "original" and languages without one get the sung text only.
QJsonObject inLanguage(const QJsonObject &doc, qint64 trackId, QString lang, const QString &uiLang)
{
    // An explicit language wins; an empty one or "auto" falls back to the language of the
    // interface.
    if (lang.isEmpty() || lang == QLatin1String("auto"))
        lang = uiLang;
    // An empty code equals no entry's language, so the loop below finds nothing and the document
    // goes out as built. This comes after the fallback, so "original" works from either parameter.
    if (lang == QLatin1String("original"))
        lang.clear();
    for (const SeedTranslation &t : translations()) {
        // Codes must match in full: "fr" finds the French lines, "fr-CA" does not.
        if (t.trackId != trackId || QString::fromUtf8(t.language) != lang)
            continue;
        QJsonArray lines = doc.value(QStringLiteral("lines")).toArray();
        QStringList texts;
        for (qsizetype i = 0; i < lines.size() && i < t.lines.size(); ++i) {
            QJsonObject line = lines.at(i).toObject();
            // Has to happen before "text" is overwritten, or the sung words would be lost. Track 4
            // already has its Japanese in "original", so only its English text is replaced; track
            // 1 gets its English copied over first.
            if (!line.contains(QStringLiteral("original")))
                line.insert(QStringLiteral("original"), line.value(QStringLiteral("text")));
            line.insert(QStringLiteral("text"), QString::fromUtf8(t.lines.at(i)));
            texts.append(QString::fromUtf8(t.lines.at(i)));
            // The line edited above is a copy, so it has to be put back into the array.
            lines[i] = line;
        }
        QJsonObject out = doc;
        out.insert(QStringLiteral("lines"), lines);
        out.insert(QStringLiteral("text"), texts.join(QLatin1Char('\n')));
        out.insert(QStringLiteral("bilingual"), true);
        out.insert(QStringLiteral("translated"), true);
        // Reports the language after the fallback: with lang "auto" and ui_lang "fr" the reply
        // says "fr".
        out.insert(QStringLiteral("display_language"), lang);
        out.insert(QStringLiteral("engine"), QStringLiteral("dev-backend"));
        return out;
    }
    return doc;
}
} // namespace

CLM_DEV_ROUTES(lyrics)
{
    // One exact route per track: the catalogue's "/api/tracks/*" would take
    // a prefix route of the same length.
    for (const QJsonValue &value : catalogue.tracks()) {
        const QJsonObject track = value.toObject();
        const QString path = QStringLiteral("/api/tracks/%1/lyrics").arg(track.value(QStringLiteral("id")).toInteger());
        // Worked out once here and captured by value together with the id, so requests need
        // neither the catalogue nor the seeds.
        const QJsonObject doc = lyricsOf(track);
        const qint64 id = track.value(QStringLiteral("id")).toInteger();
        backend.on(QStringLiteral("GET"), path, [doc, id](const RecordedRequest &r) {
            return FakeResponse::json(inLanguage(doc, id, r.queryValue(QStringLiteral("lang")),
                                                 r.queryValue(QStringLiteral("ui_lang"))));
        });
    }
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/lyrics/languages"), [](const RecordedRequest &) {
        return FakeResponse::json(QJsonObject{{QStringLiteral("languages"), displayLanguages()}});
    });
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
        // If "lines" is missing or not an array, the loop does not run and the reply holds an
        // empty list.
        for (const QJsonValue &line : body.value(QStringLiteral("lines")).toArray()) {
            const QString text = line.toString().trimmed();
            // Blank lines stay as empty strings, so each result keeps the index of its source
            // line. With target "fr", " Hello " becomes "[fr] Hello". Both values are filled in by
            // one call, so a "%1" inside the lyrics is left alone.
            out.append(text.isEmpty() ? QString() : QStringLiteral("[%1] %2").arg(target, text));
        }
        return FakeResponse::json(QJsonObject{{QStringLiteral("lines"), out}, {QStringLiteral("engine"), QStringLiteral("dev-backend")}});
    });
}
