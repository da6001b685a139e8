// Stories of the development backend: posts from the player (a visualizer
// frame with its track) kept in memory for the run. The feed lists the
// stories of the caller and the caller's friends, newest first; each posted
// image is kept (bounded) and served under /media/stories/<id>.<ext>. The
// sample accounts start with a few stories of their own.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "dev_social.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QList>
#include <QPainter>

#include <memory>

using DevHttp::failure;

namespace {
// Serves posting, the feed and the story images from one Stories object that the handlers share. A
// post is cut out of the multipart body, given an id and a time by append, and put at the end of
// the list. The feed walks that list backwards and turns the matching entries into JSON, whose
// media path leads back to the image handler. Posting and the feed both seed the sample stories
// first, so the samples stand before posted stories in the list.
constexpr qsizetype kMaxStories = 40;
// Together with the story limit this bounds the memory held by posted images: 40 stories of 4 MiB
// come to 160 MiB at most.
constexpr qsizetype kMaxMediaBytes = 4 * 1024 * 1024;

struct Story {
    qint64 id = 0;
    qint64 userId = 0;
    qint64 trackId = 0;
    QString caption;
    QString visibility;
    QByteArray media; // empty: no image of its own
    QString createdAt;
};

// Ids count up from 1 and are not reused when old stories are dropped, so a media path never comes
// to mean a different story.
struct Stories {
    QList<Story> list; // oldest first
    qint64 nextId = 1;
    bool seeded = false;
};

// The body of the form part named `field`, or none.
std::optional<QByteArray> formPart(const QByteArray &body, const QByteArray &field)
{
    // The closing quote belongs to the marker, so that asking for "track" does not match a part
    // named "track_id".
    const QByteArray marker = "name=\"" + field + "\"";
    const qsizetype at = body.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = body.indexOf("\r\n\r\n", at);
    if (start < 0)
        return std::nullopt;
    // The content runs from after the blank line (4 bytes) to the line break before the next
    // boundary. With the blank line at 100 and the content "Hi", the end is found at 106 and
    // mid(104, 2) returns "Hi". A part without content gives an empty array rather than none, so
    // callers that need content must check for both.
    const qsizetype end = body.indexOf("\r\n--", start + 4);
    if (end < 0)
        return std::nullopt;
    return body.mid(start + 4, end - start - 4);
}

// Compares the leading JPEG signature bytes; whatever does not match is named and served as PNG.
bool isJpeg(const QByteArray &bytes) { return bytes.startsWith("\xFF\xD8\xFF"); }

// The extension follows from the stored bytes: story 7 with JPEG data gives /media/stories/7.jpg.
// The id must already have been set by append. An empty result becomes a null media_url in the
// feed.
QString mediaPathOf(const Story &story)
{
    if (story.media.isEmpty())
        return QString();
    return QStringLiteral("/media/stories/%1.%2").arg(story.id).arg(isJpeg(story.media) ? QStringLiteral("jpg") : QStringLiteral("png"));
}

// A portrait picture for a sample story: a diagonal gradient with a few rings.
QByteArray samplePicture(const QColor &from, const QColor &to)
{
    QImage image(300, 400, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 300, 400);
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    p.fillRect(image.rect(), fill);
    p.setBrush(Qt::NoBrush);
    // Radii 40, 70, 100 and 130 around the centre, growing more opaque outwards (alpha 60 to 150).
    // The outermost ring reaches 133 with half its pen width, so it still fits the half width of
    // 150.
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 60 + 30 * i), 6));
        p.drawEllipse(QPointF(150, 200), 40.0 + 30 * i, 40.0 + 30 * i);
    }
    // Painting has to be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The one place where stories enter the list; it sets the id and fills in the time only when none
// was given. Trimming takes from the front, so the new story is still the last entry afterwards.
void append(Stories &state, Story story)
{
    story.id = state.nextId++;
    if (story.createdAt.isEmpty())
        story.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    state.list.append(std::move(story));
    while (state.list.size() > kMaxStories)
        state.list.removeFirst();
}

// The sample stories, made once the sample accounts exist.
void seed(Stories &state)
{
    if (state.seeded)
        return;
    const qint64 mia = DevAuth::userIdOfName(QStringLiteral("mia"));
    const qint64 liwei = DevAuth::userIdOfName(QStringLiteral("liwei"));
    // Leaves seeded false, so a later request tries again once the account exists.
    if (mia <= 0)
        return;
    state.seeded = true;
    // Oldest first, as in the list itself, so the last sample here is the first one in the feed.
    // Ids and times are left blank for append to fill in.
    QList<Story> samples;
    samples.append(Story{0, liwei, 5, QStringLiteral("Late train home"), QStringLiteral("friends"),
                         samplePicture(QColor(0x1f, 0x4e, 0x79), QColor(0x8e, 0x44, 0xad)), {}});
    // Has neither caption nor image, so the feed also contains a story with null for both.
    samples.append(Story{0, mia, 2, QString(), QStringLiteral("friends"), QByteArray(), {}});
    samples.append(Story{0, mia, 1, QStringLiteral("On repeat all week"), QStringLiteral("friends"),
                         samplePicture(QColor(0xff, 0x7a, 0x59), QColor(0xd8, 0x3a, 0x7a)), {}});
    for (Story &story : samples) {
        if (story.userId > 0)
            append(state, std::move(story));
    }
}

QJsonValue orNull(const QString &text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

QJsonObject toJson(const Story &story, const DevCatalogue &catalogue)
{
    // Title, artist and cover are looked up each time the feed is built, not stored with the
    // story. A field that the track object lacks reads as an empty string and goes out as null.
    const QJsonObject track = catalogue.track(story.trackId);
    return QJsonObject{{QStringLiteral("id"), story.id},
                       {QStringLiteral("username"), DevAuth::usernameOf(story.userId)},
                       {QStringLiteral("media_url"), orNull(mediaPathOf(story))},
                       {QStringLiteral("cover_url"), orNull(track.value(QStringLiteral("cover_url")).toString())},
                       {QStringLiteral("track_id"), story.trackId},
                       {QStringLiteral("track_title"), orNull(track.value(QStringLiteral("title")).toString())},
                       {QStringLiteral("track_artist"), orNull(track.value(QStringLiteral("artist_name")).toString())},
                       {QStringLiteral("caption"), orNull(story.caption)},
                       {QStringLiteral("visibility"), story.visibility},
                       {QStringLiteral("created_at"), story.createdAt}};
}
} // namespace

CLM_DEV_ROUTES(stories)
{
    auto state = std::make_shared<Stories>();
    backend.on("POST", "/api/stories", [state](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user <= 0)
            return failure(401, QStringLiteral("Not signed in"));
        // Seeding before the post is added keeps the samples older than it, with lower ids.
        seed(*state);
        const std::optional<QByteArray> trackId = formPart(r.body, "track_id");
        const std::optional<QByteArray> media = formPart(r.body, "media");
        bool numeric = false;
        // numeric stays false both when the part is absent and when its text is no number, so one
        // check covers both: "5" gives 5, "abc" leads to 400.
        const qint64 id = trackId ? trackId->trimmed().toLongLong(&numeric) : 0;
        if (!numeric || !media || media->isEmpty())
            return failure(400, QStringLiteral("A story needs a track_id and a media file"));
        if (media->size() > kMaxMediaBytes)
            return failure(413, QStringLiteral("The story image is too large"));
        Story story;
        story.userId = user;
        story.trackId = id;
        story.caption = QString::fromUtf8(formPart(r.body, "caption").value_or(QByteArray()));
        story.visibility = QString::fromUtf8(formPart(r.body, "visibility").value_or(QByteArrayLiteral("friends")));
        story.media = *media;
        append(*state, std::move(story));
        // The local story has been moved from, and its id was set inside append, so the id is read
        // back from the list.
        return FakeResponse::json(QJsonObject{{QStringLiteral("id"), state->list.constLast().id}}, 201);
    });
    // The catalogue is captured by reference and must outlive this handler, whereas the shared
    // pointer keeps the stories alive by itself.
    backend.on("GET", "/api/stories/feed", [state, &catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user <= 0)
            return failure(401, QStringLiteral("Not signed in"));
        seed(*state);
        const QList<qint64> friends = DevSocial::friendsOf(user);
        QJsonArray items;
        for (auto it = state->list.crbegin(); it != state->list.crend(); ++it) {
            if (it->userId == user || friends.contains(it->userId))
                items.append(toJson(*it, catalogue));
        }
        return FakeResponse::json(items);
    });
    backend.on("GET", "/media/stories/*", [state](const RecordedRequest &r) {
        // "<id>.png" or "<id>.jpg"; only ever used to look a story up.
        const QString name = r.path.section(QLatin1Char('/'), -1);
        for (const Story &story : std::as_const(state->list)) {
            // The whole file name must match, extension included: a PNG story 7 answers to 7.png
            // and not to 7.jpg.
            if (!story.media.isEmpty() && mediaPathOf(story).section(QLatin1Char('/'), -1) == name)
                return FakeResponse::text(story.media, 200, isJpeg(story.media) ? "image/jpeg" : "image/png");
        }
        return DevHttp::notFound();
    });
}
