// The assistant of the development backend: a small keyword parser for the
// car mode's voice commands. It answers an intent, a reply line and, for the
// "play" moods, a few catalogue tracks.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
constexpr qsizetype kMaxCommandChars = 500;
constexpr int kMoodTracks = 4;

// A few catalogue tracks for a mood: the energetic set starts at the top of
// the catalogue, the chill set at its end.
QJsonArray moodTracks(const DevCatalogue &catalogue, bool energetic)
{
    const QJsonArray &all = catalogue.tracks();
    QJsonArray out;
    for (qsizetype i = 0; i < all.size() && out.size() < kMoodTracks; ++i)
        out.append(all.at(energetic ? i : all.size() - 1 - i));
    return out;
}

QJsonObject answer(const QString &intent, const QString &reply, const QJsonArray &tracks = {})
{
    return QJsonObject{{QStringLiteral("intent"), intent}, {QStringLiteral("reply"), reply}, {QStringLiteral("tracks"), tracks}};
}
} // namespace

CLM_DEV_ROUTES(assistant)
{
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/ai/assistant/parse"), [&catalogue](const RecordedRequest &request) {
        const QJsonValue text = request.json().toObject().value(QStringLiteral("text"));
        if (!text.isString() || text.toString().trimmed().isEmpty())
            return DevHttp::failure(422, QStringLiteral("text is required"));
        const QString command = text.toString().left(kMaxCommandChars).toLower();
        auto has = [&command](const char *word) { return command.contains(QLatin1String(word)); };

        if (has("energetic") || has("upbeat") || has("workout"))
            return FakeResponse::json(answer(QStringLiteral("play"), QStringLiteral("Turning it up — here is something energetic."),
                                             moodTracks(catalogue, true)));
        if (has("chill") || has("calm") || has("relax"))
            return FakeResponse::json(answer(QStringLiteral("play"), QStringLiteral("Easing off — a chill mix for the road."),
                                             moodTracks(catalogue, false)));
        if (has("skip") || has("next"))
            return FakeResponse::json(answer(QStringLiteral("skip"), QStringLiteral("Skipping to the next one.")));
        if (has("pause") || has("stop"))
            return FakeResponse::json(answer(QStringLiteral("pause"), QStringLiteral("Paused.")));
        if (has("eco"))
            return FakeResponse::json(answer(QStringLiteral("eco_on"), QStringLiteral("Eco mode is on.")));
        if (has("dna") || has("taste"))
            return FakeResponse::json(answer(QStringLiteral("show_dna"), QStringLiteral("Here is your Music DNA.")));
        return FakeResponse::json(answer(QStringLiteral("unknown"),
                                         QStringLiteral("Sorry, I did not catch that. Try \"play something chill\".")));
    });
}
