// The assistant of the development backend: a small keyword parser for the
// car mode's voice commands, and the chat, which reads the last question for
// a few intents and answers with a reply line and, for the moods, a few
// catalogue tracks. Questions are never written to the log.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
// Both the chat question and the spoken command are cut to this many characters before the keyword
// search, so a word beyond the 500th character is not seen.
constexpr qsizetype kMaxCommandChars = 500;
// Upper limit for a mood answer; a shorter catalogue simply gives fewer tracks.
constexpr int kMoodTracks = 4;
constexpr int kMaxMessages = 200;
constexpr qsizetype kMaxChatBytes = 256 * 1024;

// A few catalogue tracks for a mood: the energetic set starts at the top of
// the catalogue, the chill set at its end.
QJsonArray moodTracks(const DevCatalogue &catalogue, bool energetic)
{
    const QJsonArray &all = catalogue.tracks();
    QJsonArray out;
    // The energetic set counts up from index 0, the other counts down from the last index: with 10
    // tracks they are 0, 1, 2, 3 and 9, 8, 7, 6. With fewer than eight tracks the two sets share
    // some, and an empty catalogue gives an empty array.
    for (qsizetype i = 0; i < all.size() && out.size() < kMoodTracks; ++i)
        out.append(all.at(energetic ? i : all.size() - 1 - i));
    return out;
}

// The tracks key is present in every answer, as an empty array when the intent brings no music.
QJsonObject answer(const QString &intent, const QString &reply, const QJsonArray &tracks = {})
{
    return QJsonObject{{QStringLiteral("intent"), intent}, {QStringLiteral("reply"), reply}, {QStringLiteral("tracks"), tracks}};
}
// Serves both as the whole reply of the status route and as the nested engine object of each chat
// answer, so the two agree.
QJsonObject engine()
{
    return QJsonObject{{QStringLiteral("configured"), true}, {QStringLiteral("model"), QStringLiteral("nelo-dev-1")},
                       {QStringLiteral("name"), QStringLiteral("Nelo")}};
}

QJsonObject chatAnswer(const QString &intent, const QString &reply, const QJsonArray &tracks = {})
{
    QJsonObject out = answer(intent, reply, tracks);
    out.insert(QStringLiteral("engine"), engine());
    return out;
}

// The chat's reply to the last question of `messages`, knowing the track
// that plays (0 when none).
FakeResponse chat(const DevCatalogue &catalogue, const QJsonArray &messages, qint64 nowTrack)
{
    QString question;
    int asked = 0;
    // The loop runs to the end on purpose, so the last entry with the role "user" wins. Entries
    // that are not objects turn into empty objects, have no role and are passed over.
    for (const QJsonValue &entry : messages) {
        const QJsonObject message = entry.toObject();
        if (message.value(QStringLiteral("role")).toString() == QLatin1String("user")) {
            question = message.value(QStringLiteral("content")).toString();
            ++asked;
        }
    }
    // Also catches an empty list, a list without user entries, and a last user entry whose content
    // is blank or not a string, even if an earlier question had text.
    if (question.trimmed().isEmpty())
        return DevHttp::failure(422, QStringLiteral("Ask Nelo something first"));
    // Lower-casing here is what lets the search words below be plain lower-case literals; a new
    // word with a capital would never match.
    const QString text = question.left(kMaxCommandChars).toLower();
    // Matches parts of words too, so "relaxing" is found by "relax".
    auto has = [&text](const char *word) { return text.contains(QLatin1String(word)); };

    // The tests run from top to bottom and the first hit answers: "calm party music" gets the
    // upbeat mix because "party" is tested before "calm".
    if (has("energetic") || has("upbeat") || has("workout") || has("party"))
        return FakeResponse::json(chatAnswer(QStringLiteral("mix"), QStringLiteral("Here is an upbeat mix to keep you moving."),
                                             moodTracks(catalogue, true)));
    if (has("chill") || has("calm") || has("relax") || has("focus") || has("sleep"))
        return FakeResponse::json(chatAnswer(QStringLiteral("mix"),
                                             QStringLiteral("A calm mix for winding down — soft, slow and warm."),
                                             moodTracks(catalogue, false)));
    if (has("playing") || has("this song") || has("this track")) {
        // No track id and an id that gives an empty track object both end in the "Nothing is
        // playing" reply.
        const QJsonObject track = nowTrack > 0 ? catalogue.track(nowTrack) : QJsonObject();
        if (track.isEmpty())
            return FakeResponse::json(chatAnswer(QStringLiteral("now"), QStringLiteral("Nothing is playing right now.")));
        // The two-argument form of arg() fills both places in one pass, so a title that itself
        // contains "%2" is not replaced by the artist.
        return FakeResponse::json(chatAnswer(
            QStringLiteral("now"), QStringLiteral("You are listening to \"%1\" by %2.")
                                       .arg(track.value(QStringLiteral("title")).toString(),
                                            track.value(QStringLiteral("artist_name")).toString())));
    }
    // A bare "hi" would also be found inside "this", hence the trailing space, and the separate
    // comparison for a question that is just "hi".
    if (has("hello") || has("hi ") || text == QLatin1String("hi") || has("hey"))
        return FakeResponse::json(chatAnswer(QStringLiteral("greet"),
                                             QStringLiteral("Hi! Tell me a mood or a moment and I will pick the music.")));
    // The first question that fits nothing gets a short hint; from the second user message on, the
    // longer reply is used.
    return FakeResponse::json(chatAnswer(
        QStringLiteral("unknown"), asked > 1 ? QStringLiteral("I am still learning. Try \"something chill\" or \"an upbeat mix\".")
                                             : QStringLiteral("Try asking for a mood, like \"something chill\".")));
}
} // namespace

CLM_DEV_ROUTES(assistant)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/ai/status"),
               [](const RecordedRequest &) { return FakeResponse::json(engine()); });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/ai/chat"), [&catalogue](const RecordedRequest &request) {
        const std::optional<QJsonObject> body = DevHttp::bodyObject(request, kMaxChatBytes);
        if (!body)
            return DevHttp::failure(422, QStringLiteral("A JSON object is required"));
        const QJsonValue messages = body->value(QStringLiteral("messages"));
        // A list of 201 entries is refused with the same reply as a value that is not a list.
        if (!messages.isArray() || messages.toArray().size() > kMaxMessages)
            return DevHttp::failure(422, QStringLiteral("messages must be a list"));
        // An id that is missing, null or a string becomes 0, which chat() reads as no track
        // playing.
        const QJsonValue now = body->value(QStringLiteral("now_track_id"));
        return chat(catalogue, messages.toArray(), now.isDouble() ? qint64(now.toDouble()) : 0);
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/ai/assistant/parse"), [&catalogue](const RecordedRequest &request) {
        const QJsonValue text = request.json().toObject().value(QStringLiteral("text"));
        // A missing text, a value of another type and a text of spaces alone all get the same 422.
        if (!text.isString() || text.toString().trimmed().isEmpty())
            return DevHttp::failure(422, QStringLiteral("text is required"));
        const QString command = text.toString().left(kMaxCommandChars).toLower();
        auto has = [&command](const char *word) { return command.contains(QLatin1String(word)); };

        // Moods are tested before the player commands, so "skip to something chill" answers with
        // the chill mix and not with a skip. The word list is shorter than the chat's: "party",
        // "focus" and "sleep" are not known here.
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
