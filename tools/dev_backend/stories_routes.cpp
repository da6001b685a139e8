// Stories of the development backend: posts from the player (a visualizer
// frame with its track) kept in memory for the run, newest first in the feed.
// Only the form's text fields and the image's size are kept.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <memory>

using DevHttp::failure;

namespace {
constexpr qsizetype kMaxStories = 50;

struct Story {
    qint64 id = 0;
    qint64 trackId = 0;
    QString caption;
    QString visibility;
    qint64 mediaBytes = 0;
    QString createdAt;
};

struct Stories {
    QList<Story> list; // oldest first
    qint64 nextId = 1;
};

// The body of the form part named `field`, or none.
std::optional<QByteArray> formPart(const QByteArray &body, const QByteArray &field)
{
    const QByteArray marker = "name=\"" + field + "\"";
    const qsizetype at = body.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = body.indexOf("\r\n\r\n", at);
    if (start < 0)
        return std::nullopt;
    const qsizetype end = body.indexOf("\r\n--", start + 4);
    if (end < 0)
        return std::nullopt;
    return body.mid(start + 4, end - start - 4);
}

QJsonObject toJson(const Story &story, const DevCatalogue &catalogue)
{
    QJsonObject out{{QStringLiteral("id"), story.id},
                    {QStringLiteral("track_id"), story.trackId},
                    {QStringLiteral("caption"), story.caption},
                    {QStringLiteral("visibility"), story.visibility},
                    {QStringLiteral("media_bytes"), story.mediaBytes},
                    {QStringLiteral("created_at"), story.createdAt}};
    const QJsonObject track = catalogue.track(story.trackId);
    if (!track.isEmpty())
        out.insert(QStringLiteral("track"), track);
    return out;
}
} // namespace

CLM_DEV_ROUTES(stories)
{
    auto state = std::make_shared<Stories>();
    backend.on("POST", "/api/stories", [state](const RecordedRequest &r) {
        if (!r.header("Authorization").startsWith("Bearer "))
            return failure(401, QStringLiteral("Not signed in"));
        const std::optional<QByteArray> trackId = formPart(r.body, "track_id");
        const std::optional<QByteArray> media = formPart(r.body, "media");
        bool numeric = false;
        const qint64 id = trackId ? trackId->trimmed().toLongLong(&numeric) : 0;
        if (!numeric || !media || media->isEmpty())
            return failure(400, QStringLiteral("A story needs a track_id and a media file"));
        Story story;
        story.id = state->nextId++;
        story.trackId = id;
        story.caption = QString::fromUtf8(formPart(r.body, "caption").value_or(QByteArray()));
        story.visibility = QString::fromUtf8(formPart(r.body, "visibility").value_or(QByteArrayLiteral("friends")));
        story.mediaBytes = media->size();
        story.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        state->list.append(story);
        while (state->list.size() > kMaxStories)
            state->list.removeFirst();
        return FakeResponse::json(QJsonObject{{QStringLiteral("id"), story.id}}, 201);
    });
    backend.on("GET", "/api/stories/feed", [state, &catalogue](const RecordedRequest &) {
        QJsonArray items;
        for (auto it = state->list.crbegin(); it != state->list.crend(); ++it)
            items.append(toJson(*it, catalogue));
        return FakeResponse::json(QJsonObject{{QStringLiteral("items"), items}});
    });
}
