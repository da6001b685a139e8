// AI cover routes of the development backend: the voice enrolment of each
// signed-in account, cover art and sung covers. Nothing here is real AI: the
// art is a catalogue cover and a cover request only answers with a studio
// link. A voice sample is looked at for its size alone and never kept.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "multipart_parts.h"
#include "route_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <memory>

namespace {
// Registers four routes that share one AiCoverData, which lives as long as the handlers that
// capture it. Enrolling puts the account's id in a set; the status route reads that set and the
// sing route refuses accounts outside it, so a client has to enrol before it asks for a cover.
// Those three routes need a sign-in, while cover art does not. The data starts empty, and no route
// here takes an enrolment back.
constexpr qsizetype kMaxBodyBytes = 16 * 1024;

FakeResponse signedOut() { return DevHttp::failure(401, QStringLiteral("Not signed in")); }

struct AiCoverData {
    QSet<qint64> enrolled; // accounts that gave a voice sample
    // Counts accepted sing requests over all accounts together, so the numbers one account sees
    // may have gaps.
    int covers = 0;
    // Where the next search for a cover starts in the track list.
    int art = 0;
};
} // namespace

CLM_DEV_ROUTES(ai_cover)
{
    auto data = std::make_shared<AiCoverData>();

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/ai/voice/status"), [data](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        // 0 stands for a request without a signed-in account.
        if (user == 0)
            return signedOut();
        return FakeResponse::json(QJsonObject{{QStringLiteral("enrolled"), data->enrolled.contains(user)}});
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/ai/voice/enroll"), [data](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        // -1 means that no part named "file" was found, which keeps it apart from 0, a part that
        // is there but empty.
        qsizetype sampleBytes = -1;
        for (const MultipartPart &part : multipartParts(r)) {
            if (part.name == QLatin1String("file")) {
                sampleBytes = part.bytes.size();
                // The first part with that name decides; later ones are not looked at.
                break;
            }
        }
        if (sampleBytes < 0)
            return DevHttp::failure(422, QStringLiteral("Send the voice sample as the form's \"file\" part"));
        if (sampleBytes == 0)
            return DevHttp::failure(422, QStringLiteral("The voice sample is empty"));
        // A set, so enrolling again changes nothing.
        data->enrolled.insert(user);
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/ai/cover/generate"), [data, &catalogue](const RecordedRequest &r) {
        // The body only has to be a JSON object; none of its fields affect the picture.
        if (!DevHttp::bodyObject(r, kMaxBodyBytes))
            return DevHttp::failure(422, QStringLiteral("Send a JSON object"));
        // One of the catalogue's covers, a different one each time.
        const QJsonArray &tracks = catalogue.tracks();
        QString url;
        // Starts at the running count and wraps round until a track has a cover. With 3 tracks and
        // a count of 5 it tries 2, then 0, then 1. An empty list never enters the loop, so there
        // is no division by zero.
        for (int i = 0; i < tracks.size() && url.isEmpty(); ++i)
            url = tracks.at((data->art + i) % tracks.size())[QStringLiteral("cover_url")].toString();
        ++data->art;
        // Reached when the catalogue has no tracks or none of them has a cover.
        if (url.isEmpty())
            return DevHttp::failure(503, QStringLiteral("No artwork can be made now"));
        return FakeResponse::json(QJsonObject{{QStringLiteral("url"), url}});
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/ai/cover/sing"), [data](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        const std::optional<QJsonObject> body = DevHttp::bodyObject(r, kMaxBodyBytes);
        if (!body)
            return DevHttp::failure(422, QStringLiteral("Send a JSON object"));
        // Comes before the field checks, so an account without a voice gets 409 even when its
        // fields are wrong too.
        if (!data->enrolled.contains(user))
            return DevHttp::failure(409, QStringLiteral("Enrol your voice first"));
        // Only a JSON true passes: a missing key, the text "true" and the number 1 all compare
        // unequal.
        if (body->value(QStringLiteral("confirm_own_voice")) != QJsonValue(true))
            return DevHttp::failure(422, QStringLiteral("Confirm that the voice is your own"));
        if (!body->value(QStringLiteral("track_id")).isDouble())
            return DevHttp::failure(422, QStringLiteral("Name the track to cover"));
        // Counted after the last check, so a refused request uses up no number. The first cover is
        // 1, in the text and in the link.
        const int n = ++data->covers;
        return FakeResponse::json(QJsonObject{
            {QStringLiteral("reply"), QStringLiteral("Cover %1 is being sung. It will be in your studio in a few minutes.").arg(n)},
            {QStringLiteral("links"), QJsonObject{{QStringLiteral("studio"), QStringLiteral("/studio/covers/%1").arg(n)}}}});
    });
}
