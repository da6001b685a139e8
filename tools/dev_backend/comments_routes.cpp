// Comments of the development backend: every track starts with a few
// comments by sample listeners (some answered, one answer answered again),
// kept in memory for the run. A signed-in user can add comments and answers
// and like any comment; likes toggle.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <memory>

using DevHttp::failure;

namespace {
// Checked after trimming and counted in UTF-16 units, so exactly 2000 passes, 2001 gets a 422, and
// an emoji outside the basic plane counts as two.
constexpr qsizetype kMaxBody = 2000;
// The six samples count too, so a track takes 494 added comments before the 429.
constexpr qsizetype kMaxPerTrack = 500;
constexpr int kHotCount = 3;

struct Comment {
    qint64 id = 0;
    qint64 trackId = 0;
    qint64 parentId = 0; // 0: a top-level comment
    QString displayName;
    QString username;
    QString body;
    QString createdAt;
    int likes = 0;
    bool liked = false;
};

// One instance is shared by the handlers below. The two maps must grow together: the like route
// gets only a comment id, and trackOf tells it which list in byTrack to search.
struct Comments {
    QHash<qint64, QList<Comment>> byTrack; // oldest first
    QHash<qint64, qint64> trackOf;         // comment id -> track id
    // Counts across all tracks, so an id is unique in the whole run. Starting at 1 keeps 0 free to
    // mean "no parent" and "unknown".
    qint64 nextId = 1;
};

struct Sample {
    int parent; // index of the answered sample, -1 for none
    const char *display;
    const char *user;
    const char *body;
    const char *at;
    int likes;
};

// Keep these oldest first, as byTrack expects, and put an answer after the sample it answers:
// seeded() looks the parent up in the list it is still filling.
const Sample kSamples[] = {
    {-1, "Mara Lind", "mara", "The bridge at 1:40 gets me every time.", "2026-11-02 21:14", 42},
    {-1, "Kenji", "kenji_k", "On repeat all week.", "2026-11-05 08:02", 17},
    {0, "Sol", "sol.r", "Same here, that key change!", "2026-11-05 09:30", 5},
    {2, "Mara Lind", "mara", "Right? It lifts the whole song.", "2026-11-05 10:11", 2},
    {-1, "", "night_owl", "Perfect for a late drive.", "2026-11-20 23:47", 9},
    {-1, "Ana P.", "ana", "First time hearing this. Lovely.", "2026-12-01 17:05", 0},
};

// Creates a track's comments the first time they are asked for, so ids depend on the order of
// visits: the first track gets 1 to 6, the next 7 to 12. The reference points into the hash and
// holds only until another track is inserted.
QList<Comment> &seeded(Comments &state, qint64 trackId)
{
    auto it = state.byTrack.find(trackId);
    if (it != state.byTrack.end())
        return *it;
    QList<Comment> list;
    for (const Sample &s : kSamples) {
        Comment c;
        c.id = state.nextId++;
        c.trackId = trackId;
        // Turns a sample index into a real id: on the first track seeded, the answer with parent 2
        // gets parentId 3.
        c.parentId = s.parent >= 0 ? list.at(s.parent).id : 0;
        c.displayName = QString::fromUtf8(s.display);
        c.username = QString::fromUtf8(s.user);
        c.body = QString::fromUtf8(s.body);
        c.createdAt = QString::fromUtf8(s.at);
        c.likes = s.likes;
        state.trackOf.insert(c.id, trackId);
        list.append(c);
    }
    return *state.byTrack.insert(trackId, list);
}

QJsonObject toJson(const Comment &c)
{
    // The liked flag is stored on the comment, not per user, so every caller sees the same value.
    return QJsonObject{{QStringLiteral("id"), c.id},
                       {QStringLiteral("parent_id"), c.parentId ? QJsonValue(c.parentId) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("user"), QJsonObject{{QStringLiteral("display_name"), c.displayName},
                                                            {QStringLiteral("username"), c.username}}},
                       {QStringLiteral("body"), c.body},
                       {QStringLiteral("created_at"), c.createdAt},
                       {QStringLiteral("liked"), c.liked},
                       {QStringLiteral("like_count"), c.likes}};
}

// A top-level comment with its direct answers under `replies`.
QJsonObject withReplies(const Comment &c, const QList<Comment> &all)
{
    QJsonObject out = toJson(c);
    QJsonArray replies;
    // Only direct answers match. Under the first sample this finds Sol's answer, but not Mara's
    // answer to Sol, which shows up only in the flat list.
    for (const Comment &r : all)
        if (r.parentId == c.id)
            replies.append(toJson(r));
    out.insert(QStringLiteral("replies"), replies);
    return out;
}

qint64 trackIdOf(const RecordedRequest &r)
{
    // /api/tracks/<id>/comments
    bool ok = false;
    // The leading slash makes section 0 empty, so in /api/tracks/7/comments section 3 is "7".
    // Text, zero and negative numbers all give 0, which callers treat as not found.
    const qint64 id = r.path.section(QLatin1Char('/'), 3, 3).toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

bool signedIn(const RecordedRequest &r) { return r.header("Authorization").startsWith("Bearer "); }
} // namespace

CLM_DEV_ROUTES(comments)
{
    auto state = std::make_shared<Comments>();

    const auto list = [state](const RecordedRequest &r) {
        const qint64 trackId = trackIdOf(r);
        if (!trackId)
            return DevHttp::notFound();
        const QList<Comment> &all = seeded(*state, trackId);
        // Sorting works on a copy, because the stored list must stay oldest first for new comments
        // and for the order of replies.
        QList<Comment> ordered = all;
        // Any value other than "new" sorts by likes. The stable sort keeps equal counts oldest
        // first; the samples come out as 42, 17, 9, 5, 2, 0.
        if (r.queryValue(QStringLiteral("sort")) == QLatin1String("new"))
            std::reverse(ordered.begin(), ordered.end());
        else
            std::stable_sort(ordered.begin(), ordered.end(), [](const Comment &a, const Comment &b) { return a.likes > b.likes; });
        QJsonArray comments, hot;
        for (const Comment &c : std::as_const(ordered)) {
            comments.append(toJson(c));
            // Takes the first three liked top-level comments in the order just chosen. With the
            // untouched samples sorted by likes these are 42, 17 and 9.
            if (!c.parentId && c.likes > 0 && hot.size() < kHotCount)
                hot.append(withReplies(c, all));
        }
        return FakeResponse::json(QJsonObject{{QStringLiteral("comments"), comments}, {QStringLiteral("hot"), hot}});
    };
    const auto add = [state](const RecordedRequest &r) {
        if (!signedIn(r))
            return failure(401, QStringLiteral("Not signed in"));
        const qint64 trackId = trackIdOf(r);
        if (!trackId)
            return DevHttp::notFound();
        const QJsonObject body = r.json().toObject();
        // A missing or non-string body becomes an empty string here and so ends in the 422 below.
        const QString text = body.value(QStringLiteral("body")).toString().trimmed();
        if (text.isEmpty() || text.size() > kMaxBody)
            return failure(422, QStringLiteral("The comment must hold 1 to %1 characters").arg(kMaxBody));
        // Must run before the parent check, since trackOf knows a track's samples only once they
        // are seeded.
        QList<Comment> &all = seeded(*state, trackId);
        if (all.size() >= kMaxPerTrack)
            return failure(429, QStringLiteral("Too many comments on this track"));
        const QJsonValue parent = body.value(QStringLiteral("parent_id"));
        qint64 parentId = 0;
        if (!parent.isNull() && !parent.isUndefined()) {
            parentId = parent.toInteger();
            // An unknown id yields 0 and trackId is above 0, so this one comparison rejects both
            // unknown parents and parents on another track.
            if (state->trackOf.value(parentId) != trackId)
                return failure(404, QStringLiteral("Comment not found"));
        }
        Comment c;
        c.id = state->nextId++;
        c.trackId = trackId;
        c.parentId = parentId;
        c.displayName = QStringLiteral("You");
        c.username = QStringLiteral("you");
        c.body = text;
        // Same layout as the sample times, in UTC.
        c.createdAt = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        state->trackOf.insert(c.id, trackId);
        all.append(c);
        return FakeResponse::json(toJson(c), 201);
    };
    // One exact route per track: the catalogue's "/api/tracks/*" would take
    // a prefix route.
    for (const QJsonValue &value : catalogue.tracks()) {
        const QString path = QStringLiteral("/api/tracks/%1/comments").arg(value.toObject().value(QStringLiteral("id")).toInteger());
        backend.on(QStringLiteral("GET"), path, list);
        backend.on(QStringLiteral("POST"), path, add);
    }
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/comments/*"), [state](const RecordedRequest &r) {
        if (!signedIn(r))
            return failure(401, QStringLiteral("Not signed in"));
        // /api/comments/<id>/like
        bool ok = false;
        // Comments exist only after their track was first listed or commented on; a like before
        // that gets a 404.
        const qint64 id = r.path.section(QLatin1Char('/'), 3, 3).toLongLong(&ok);
        if (!ok || !r.path.endsWith(QLatin1String("/like")) || !state->trackOf.contains(id))
            return failure(404, QStringLiteral("Comment not found"));
        for (Comment &c : state->byTrack[state->trackOf.value(id)]) {
            if (c.id != id)
                continue;
            c.liked = !c.liked;
            // The flag flips first and then picks the direction: 42 becomes 43, and a second call
            // brings it back to 42.
            c.likes = qMax(0, c.likes + (c.liked ? 1 : -1));
            return FakeResponse::json(QJsonObject{{QStringLiteral("liked"), c.liked}, {QStringLiteral("like_count"), c.likes}});
        }
        return failure(404, QStringLiteral("Comment not found"));
    });
}
